'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { Fonts } = require('../..');

// Installed by scripts/bootstrap.sh (fonts-liberation2) as an input of the build.
const REAL_FONT = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';

test('Fonts.load makes a Fonts from caller fonts, skipping data that is no font', () => {
  const fonts = [
    { data: Buffer.from('not a font at all'), family: 'Broken' },
    { data: Buffer.alloc(0), family: 'Empty', weight: 700, italic: true },
  ];
  if (fs.existsSync(REAL_FONT)) fonts.push({ data: fs.readFileSync(REAL_FONT), family: 'Body' });
  assert.ok(Fonts.load(fonts) instanceof Fonts);
  assert.ok(Fonts.load([]) instanceof Fonts);
});

test('Fonts.load reads its array without a record suffix', () => {
  const cases = [
    [[{ data: Buffer.alloc(1) }], 'InvalidArg', 'Missing field `family`'],
    [[{ family: 'X' }], 'InvalidArg', 'Missing field `data`'],
    [[{ data: Buffer.alloc(1), family: 'X', weight: 70000 }], 'GenericFailure', / on JsFont\.weight$/],
    [[{ data: 'x', family: 'X' }], 'InvalidArg', / on JsFont\.data$/],
    [undefined, 'InvalidArg', /array/],
    [{ length: 0 }, 'InvalidArg', /array/],
  ];
  for (const [argument, code, message] of cases) {
    assert.throws(() => Fonts.load(argument), (err) => {
      assert.equal(err.code, code);
      if (message instanceof RegExp) assert.match(err.message, message);
      else assert.equal(err.message, message);
      return true;
    });
  }
});

test('Fonts.load is static only and always yields a Fonts', () => {
  const d = Object.getOwnPropertyDescriptor(Fonts, 'load');
  assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false]);
  const detached = Fonts.load;
  assert.ok(detached([]) instanceof Fonts);
  class Other {}
  assert.ok(Fonts.load.call(Other, []) instanceof Fonts);
  assert.equal(Fonts.load.call(Other, []) instanceof Other, false);
});

const { probe, probeSkip } = require('./helpers');

test('a render fonts argument: absent, a Fonts, or an error', { skip: probeSkip }, () => {
  assert.equal(probe.readFontsArgument(undefined), 'null');
  assert.equal(probe.readFontsArgument(null), 'null');
  for (const value of [{}, [], 'fonts', 5, Object.create(probe.Fonts.prototype), probe.Fonts]) {
    assert.throws(() => probe.readFontsArgument(value), (err) => {
      assert.equal(err.code, 'InvalidArg');
      assert.equal(err.message, 'Failed to recover `Fonts` type from napi value');
      return true;
    });
  }
  const builtinOnly = JSON.parse(probe.readFontsArgument(probe.Fonts.load([])));
  assert.deepEqual(builtinOnly.user, []);
  assert.equal(builtinOnly.builtin, 22);
});

test('the registry keeps the caller fonts that load, in array order, with their defaults', { skip: probeSkip || (!fs.existsSync(REAL_FONT) && 'fonts-liberation2 missing; run scripts/bootstrap.sh') }, () => {
  const data = fs.readFileSync(REAL_FONT);
  const fonts = probe.Fonts.load([
    { data, family: 'First' },
    { data: Buffer.from('garbage'), family: 'Skipped' },
    { data, family: 'Second', weight: 700, italic: true },
  ]);
  assert.deepEqual(JSON.parse(probe.readFontsArgument(fonts)).user, [
    { family: 'First', weight: 400, italic: false },
    { family: 'Second', weight: 700, italic: true },
  ]);
});
