'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { appendPdf, render } = require('../..');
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

// A classic PDF file from object bodies (object i is objects[i - 1]; object 1 the catalog),
// each a string or a Buffer.
function pdfFromObjects(objects) {
  const parts = [Buffer.from('%PDF-1.4\n', 'latin1')];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const part = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`, 'latin1'), Buffer.isBuffer(body) ? body : Buffer.from(body, 'latin1'), Buffer.from('\nendobj\n', 'latin1')]);
    parts.push(part);
    length += part.length;
  });
  let xref = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) xref += `${String(offset).padStart(10, '0')} 00000 n \n`;
  xref += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  return Buffer.concat([...parts, Buffer.from(xref, 'latin1')]);
}

function streamObject(data, entries = '') {
  const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1');
  return Buffer.concat([Buffer.from(`<< /Length ${bytes.length} ${entries} >>\nstream\n`, 'latin1'), bytes, Buffer.from('\nendstream', 'latin1')]);
}

const font = '/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>';

test('content that does not decode fails the merge, naming input and page; content that lacks only its checksum appends', { skip: tools }, () => {
  const zlib = require('node:zlib');
  let content = '';
  for (let y = 700; y > 100; y -= 30) content += `BT /F1 24 Tf 72 ${y} Td (B2) Tj ET\n`;
  const deflated = zlib.deflateSync(Buffer.from(content, 'latin1'));
  const cases = [
    { name: 'not zlib', stream: streamObject('plain words', '/Filter /FlateDecode'), fails: true },
    { name: 'zlib cut inside its data', stream: streamObject(deflated.subarray(0, deflated.length >> 1), '/Filter /FlateDecode'), fails: true },
    { name: 'a filter no reader knows', stream: streamObject(content, '/Filter /Unheard'), fails: true },
    { name: 'zlib without its checksum', stream: streamObject(deflated.subarray(0, deflated.length - 4), '/Filter /FlateDecode'), fails: false },
  ];
  for (const c of cases) {
    const other = pdfFromObjects([
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>',
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ${font} /Contents 5 0 R >>`,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ${font} /Contents 6 0 R >>`,
      streamObject('BT /F1 24 Tf 72 700 Td (B1) Tj ET'),
      c.stream,
    ]);
    if (c.fails) {
      assertAppendError(() => appendPdf(makePdf(['A1']), [other]),
        'malformed PDF input: others[0]: page 2 is damaged: its content cannot be decoded');
      continue;
    }
    const merged = appendPdf(makePdf(['A1']), [other]);
    const texts = pageTexts(merged);
    assert.deepEqual(texts.slice(0, 2), ['A1', 'B1'], c.name);
    assert.match(texts[2], /^B2(\s+B2){19}$/, c.name);
    assert.notEqual(qpdfCheck(merged).status, 2, c.name);
  }
});

test('a page tree that leads back into itself appends the pages it reaches', { skip: tools }, () => {
  const other = pdfFromObjects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Count 1 /Kids [3 0 R 2 0 R] >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ${font} /Contents 4 0 R >>`,
    streamObject('BT /F1 24 Tf 72 700 Td (Looped) Tj ET'),
  ]);
  const merged = appendPdf(makePdf(['A1']), [other]);
  assert.deepEqual(pageTexts(merged), ['A1', 'Looped']);
  assert.equal(qpdfCheck(merged).status, 0);
});

// Debian's interpreter, which the Debian pypdf package belongs to.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const pypdfSkip = spawnSync(python, ['-c', 'import pypdf']).status === 0 ? false : 'pypdf missing; run scripts/bootstrap.sh';

// For each link annotation, in page order: [its page, the page it jumps to], counted from 1.
async function linkTargetsByPdfjs(bytes) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: new Uint8Array(bytes), verbosity: 0 }).promise;
  const targets = [];
  for (let i = 1; i <= doc.numPages; i++) {
    for (const annotation of await (await doc.getPage(i)).getAnnotations()) {
      const dest = typeof annotation.dest === 'string' ? await doc.getDestination(annotation.dest) : annotation.dest;
      targets.push([i, dest ? (await doc.getPageIndex(dest[0])) + 1 : null]);
    }
  }
  await doc.destroy();
  return targets;
}

function linkTargetsByPypdf(bytes) {
  const script = `
import io, json, sys, pypdf
reader = pypdf.PdfReader(io.BytesIO(sys.stdin.buffer.read()))
pages = [p.indirect_reference.idnum for p in reader.pages]
targets = []
for number, page in enumerate(reader.pages, 1):
    for annotation in page.get('/Annots') or []:
        annotation = annotation.get_object()
        dest = annotation.get('/Dest')
        if dest is None and '/A' in annotation:
            dest = annotation['/A'].get('/D')
        if isinstance(dest, str):
            named = reader.named_destinations.get(str(dest))
            ref = named.page if named is not None else None
        else:
            ref = dest[0] if dest is not None else None
        targets.append([number, pages.index(ref.idnum) + 1 if ref is not None else None])
print(json.dumps(targets))
`;
  const run = spawnSync(python, ['-c', script], { input: bytes });
  assert.equal(run.status, 0, run.stderr.toString());
  return JSON.parse(run.stdout.toString());
}

test('links of an appended file jump to its own pages, though the base names the same destination', { skip: pypdfSkip }, async () => {
  const doc = (title) => render(
    `<p><a href="#sec2">${title} to two</a></p><h1 style="break-before: page">${title} two<t:anchor name="sec2"></t:anchor></h1>`).pdf;
  const merged = appendPdf(doc('Base'), [doc('Other')]);
  const expected = [[1, 2], [3, 4]];
  assert.deepEqual(await linkTargetsByPdfjs(merged), expected);
  assert.deepEqual(linkTargetsByPypdf(merged), expected);
});

test('links of an appended file that give their page by number lead to its own pages; a missing page leads nowhere', { skip: pypdfSkip }, async () => {
  const other = pdfFromObjects([
    '<< /Type /Catalog /Pages 2 0 R /Dests << /gone [40 0 R /Fit] /second [1 /Fit] >> >>',
    '<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
    '<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [1 /Fit] >>',
    '<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /A << /S /GoTo /D /second >> >>',
    '<< /Type /Annot /Subtype /Link /Rect [40 0 50 10] /Dest [5 /Fit] >>',
    '<< /Type /Annot /Subtype /Link /Rect [60 0 70 10] /Dest /gone >>',
  ]);
  const merged = appendPdf(makePdf(['A1', 'A2', 'A3']), [other]);
  const expected = [[4, 5], [4, 5], [4, null], [4, null]];
  assert.deepEqual(await linkTargetsByPdfjs(merged), expected);
  assert.deepEqual(linkTargetsByPypdf(merged), expected);
  assert.equal(qpdfCheck(merged).status, 0);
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
