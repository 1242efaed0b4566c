'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { appendPdf } = require('../..');
const { decodeError, makePdf, toolsAvailable, qpdfCheck, pageTexts, pdfVersion } = require('./helpers');

const tools = toolsAvailable() ? false : 'qpdf or pdftotext missing; run scripts/bootstrap.sh';

function assertAppendError(fn, message) {
  assert.throws(fn, (err) => {
    const payload = decodeError(err);
    assert.deepEqual(Object.keys(payload), ['code', 'message', 'span']);
    assert.equal(payload.code, 'Render');
    assert.deepEqual(payload.span, { line: 0, col: 0, byteOffset: 0 });
    if (message instanceof RegExp) assert.match(payload.message, message);
    else assert.equal(payload.message, message);
    return true;
  });
}

test('pages of base, then each other file in order; the inputs stay untouched', { skip: tools }, () => {
  const a = makePdf(['A1', 'A2']);
  const b = makePdf(['B1'], '1.7');
  const c = makePdf(['C1', 'C2', 'C3'], '1.5');
  const copies = [a, b, c].map((buf) => Buffer.from(buf));
  const merged = appendPdf(a, [b, c]);
  assert.ok(Buffer.isBuffer(merged));
  assert.deepEqual(pageTexts(merged), ['A1', 'A2', 'B1', 'C1', 'C2', 'C3']);
  assert.equal(pdfVersion(merged), '1.7');
  const check = qpdfCheck(merged);
  assert.equal(check.status, 0, check.stdout + check.stderr);
  [a, b, c].forEach((buf, i) => assert.ok(buf.equals(copies[i])));
});

test('an empty list rebuilds the base with its own pages', { skip: tools }, () => {
  const merged = appendPdf(makePdf(['A1', 'A2']), []);
  assert.deepEqual(pageTexts(merged), ['A1', 'A2']);
});

test('a failure in the second other file throws and returns nothing', () => {
  const good = makePdf(['B1']);
  assertAppendError(() => appendPdf(makePdf(['A1']), [good, Buffer.from('not a pdf')]), /^malformed PDF input: others\[1\]/);
});

test('a page the reader cannot recover fails the merge, naming the input and the page', () => {
  // Page objects are 4, 6, 8, ...: point the second kid at an object that does not exist.
  const damaged = Buffer.from(makePdf(['B1', 'B2', 'B3']).toString('latin1').replace('6 0 R', '60 0 R'), 'latin1');
  assertAppendError(() => appendPdf(makePdf(['A1']), [makePdf(['C1']), damaged]),
    /^malformed PDF input: others\[1\]: page 2 is damaged/);
  assertAppendError(() => appendPdf(damaged, [makePdf(['C1'])]), /^malformed PDF input: base: page 2 is damaged/);
});

test('a page whose content the reader refuses fails the merge rather than turning blank', () => {
  // Page 2's content is object 7; its dictionary nests arrays deeper than the reader reads.
  const deep = '['.repeat(600) + ']'.repeat(600);
  const damaged = Buffer.from(makePdf(['B1', 'B2']).toString('latin1').replace('7 0 obj\n<<', `7 0 obj\n<< /Deep ${deep}`), 'latin1');
  assertAppendError(() => appendPdf(makePdf(['A1']), [damaged]),
    'malformed PDF input: others[0]: page 2 is damaged: its content cannot be read');
});

test('unreadable bases and inputs without pages', () => {
  assertAppendError(() => appendPdf(Buffer.alloc(0), []), /^malformed PDF input: base/);
  assertAppendError(() => appendPdf(makePdf([]), [makePdf([])]), 'no pages to append: inputs contain no pages');
});

test('arguments of the wrong kind throw InvalidArg before anything is read', () => {
  const pdf = makePdf(['A1']);
  const cases = [
    ['no second argument', () => appendPdf(pdf)],
    ['others not an array', () => appendPdf(pdf, pdf)],
    ['an element that is not a buffer', () => appendPdf(pdf, [pdf, 'x'])],
    ['base not a buffer', () => appendPdf('x', [])],
    ['base undefined', () => appendPdf()],
  ];
  for (const [name, call] of cases) {
    assert.throws(call, (err) => {
      assert.equal(err.code, 'InvalidArg', name);
      assert.ok(!err.message.startsWith('VELLOX_PDF_ERR:'), name);
      return true;
    }, name);
  }
});

test('a getter that detaches the base while the list is read cannot make the merge read freed memory', () => {
  const bytes = makePdf(['A1']);
  const storage = new ArrayBuffer(bytes.length);
  const base = Buffer.from(storage);
  bytes.copy(base);
  const others = [];
  Object.defineProperty(others, 0, {
    enumerable: true,
    get() {
      structuredClone(storage, { transfer: [storage] });
      return makePdf(['B1']);
    },
  });
  // The detached base is empty now, which is no PDF.
  assertAppendError(() => appendPdf(base, others), /^malformed PDF input: base/);
});
