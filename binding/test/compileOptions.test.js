'use strict';
// How compile options are read: converted to JSON, then matched as a whole.
const test = require('node:test');
const assert = require('node:assert/strict');
const { probe, probeSkip } = require('./helpers');

const defaults = { partials: {}, lenient: false, includeMaxDepth: 0 };
const readOptions = (value) => JSON.parse(probe.readCompileOptions(value));

test('JsCompileOptions reading rules', { skip: probeSkip }, () => {
  const partials = { head: '<h1>x</h1>' };
  const cases = [
    ['undefined', undefined, defaults],
    ['null', null, defaults],
    ['empty object', {}, defaults],
    ['all members', { partials, missingPolicy: 'lenient', includeMaxDepth: 7 }, { partials, lenient: true, includeMaxDepth: 7 }],
    ['extra key ignored', { partials, extra: [1, 2] }, { ...defaults, partials }],
    ['fractional depth discards everything', { partials, includeMaxDepth: 2.5 }, defaults],
    ['negative depth', { partials, includeMaxDepth: -1 }, defaults],
    ['depth above 32 bits', { partials, includeMaxDepth: 5000000000 }, defaults],
    ['largest depth', { includeMaxDepth: 4294967295 }, { ...defaults, includeMaxDepth: 4294967295 }],
    ['whole float depth', { includeMaxDepth: 3.0 }, { ...defaults, includeMaxDepth: 3 }],
    ['null depth', { includeMaxDepth: null }, defaults],
    ['numeric policy', { partials, missingPolicy: 1 }, defaults],
    ['policy LENIENT is strict', { missingPolicy: 'LENIENT' }, defaults],
    ['policy empty is lenient', { missingPolicy: 'empty' }, { ...defaults, lenient: true }],
    ['policy null is strict', { missingPolicy: null }, defaults],
    ['other policy is strict', { missingPolicy: 'strict' }, defaults],
    ['partials null', { partials: null, missingPolicy: 'lenient' }, defaults],
    ['partial with a number', { partials: { a: 'x', b: 1 }, missingPolicy: 'lenient' }, defaults],
    ['partials array', { partials: ['x'] }, defaults],
    ['string', 'lenient', defaults],
    ['number', 5, defaults],
    ['boolean', true, defaults],
    ['array by position', [partials, 'lenient', 3], { partials, lenient: true, includeMaxDepth: 3 }],
    ['short array', [partials], { ...defaults, partials }],
    ['empty array', [], defaults],
    ['array of four', [partials, 'lenient', 3, null], defaults],
    ['array with a bad member', [partials, 'lenient', -3], defaults],
    ['array with null policy and depth', [partials, null, null], { ...defaults, partials }],
  ];
  for (const [name, value, expected] of cases) {
    assert.deepEqual(readOptions(value), expected, name);
  }
});

test('options without a JSON form throw InvalidArg', { skip: probeSkip }, () => {
  const cases = [
    ['function in partials', { partials: { a() {} } }],
    ['symbol', { missingPolicy: Symbol('x') }],
    ['BigInt', { includeMaxDepth: 3n }],
    ['non-finite number', { includeMaxDepth: Infinity }],
    ['undefined array element', [undefined]],
  ];
  for (const [name, value] of cases) {
    assert.throws(() => readOptions(value), (err) => err.code === 'InvalidArg', name);
  }
});
