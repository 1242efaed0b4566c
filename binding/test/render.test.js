'use strict';
// render and Program.prototype.render end to end: what each option does to the written file,
// the order of the pipeline's steps as JavaScript can see it (bands, footnotes, diagnostics,
// appending), and the errors that end a render. Files are read back with qpdf and poppler.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { render, compile, appendPdf, Fonts, Program } = require('../..');
const { decodeError, makePdf, toolsAvailable, qpdfCheck, pageTexts, png } = require('./helpers');

const tools = toolsAvailable() ? false : 'qpdf or pdftotext missing; run scripts/bootstrap.sh';

// Installed by scripts/bootstrap.sh (fonts-liberation2) as an input of the build.
const CALLER_FONT = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';
const callerFont = () => fs.readFileSync(CALLER_FONT);

// A character no built-in face has: every use of it is one NotdefGlyph finding.
const MISSING = '\u0378';

// Text is extractable from tagged output only (it carries the text maps), so the tests that read
// text or word positions back render with pdfUa.
const tagged = (options = {}) => ({ pdfUa: true, ...options });

function withFile(bytes, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-render-'));
  const file = path.join(dir, 'out.pdf');
  fs.writeFileSync(file, bytes);
  try {
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function tool(name, args, bytes) {
  return withFile(bytes, (file) => {
    const run = spawnSync(name, [...args, file, ...(name === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return run.stdout;
  });
}

// Every word of the first page with its box in points, top-left origin.
function words(pdf) {
  const xml = tool('pdftotext', ['-bbox', '-f', '1', '-l', '1'], pdf);
  return [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)<\/word>/g)].map(
    (m) => ({ text: m[3], x: Number(m[1]), y: Number(m[2])}),
  );
}
const wordAt = (pdf, text) => words(pdf).find((w) => w.text === text);

const fontNames = (pdf) => tool('pdffonts', [], pdf).split('\n').slice(2).filter(Boolean).map((l) => l.split(/\s+/)[0]);
// [width, height] of every image XObject drawn, in drawing order.
const imageSizes = (pdf) =>
  tool('pdfimages', ['-list'], pdf).split('\n').slice(2).filter(Boolean).filter((l) => /\bimage\b/.test(l))
    .map((l) => l.trim().split(/\s+/).slice(3, 5).map(Number));
const qdfText = (pdf) => withFile(pdf, (file) => {
  const out = `${file}.qdf`;
  const run = spawnSync('qpdf', ['--qdf', '--object-streams=disable', file, out]);
  assert.equal(run.status, 0, String(run.stderr));
  return fs.readFileSync(out, 'latin1');
});
const pageCountOf = (pdf) => Number(/Pages:\s+(\d+)/.exec(tool('pdfinfo', [], pdf))[1]);

function assertValid(pdf) {
  const check = qpdfCheck(pdf);
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.doesNotMatch(check.stdout + check.stderr, /WARNING/);
}


function assertEncoded(fn, expected) {
  assert.throws(fn, (err) => {
    const payload = decodeError(err);
    assert.deepEqual(Object.keys(payload), ['code', 'message', 'span']);
    assert.equal(payload.code, expected.code, payload.message);
    if (expected.message instanceof RegExp) assert.match(payload.message, expected.message);
    else if (expected.message !== undefined) assert.equal(payload.message, expected.message);
    if (expected.span) assert.deepEqual(payload.span, expected.span);
    return true;
  });
}

function assertThrowsStatus(fn, code, message) {
  assert.throws(fn, (err) => {
    assert.equal(err.code, code, err.message);
    if (message instanceof RegExp) assert.match(err.message, message);
    else assert.equal(err.message, message);
    return true;
  });
}

const pageCss = '@page { size: 400px 400px; margin: 40px }';
// Paragraphs that each start a new page.
const pagesOf = (bodies) =>
  bodies.map((body, i) => `<p${i ? ' style="break-before: page"' : ''}>${body}</p>`).join('');

test('a render with every option absent: A4, 20 mm margins, built-in fonts, plain RGB file', { skip: tools }, () => {
  const src = '<p>Hello</p>';
  const results = [render(src), render(src, undefined, null), render(src, null), render(src, 5), render(src, {})];
  for (const result of results) {
    assert.deepEqual(Object.keys(result), ['pdf', 'diagnostics', 'pageCount']);
    assert.ok(Buffer.isBuffer(result.pdf));
    assert.deepEqual(result.diagnostics, []);
    assert.equal(result.pageCount, 1);
    assert.deepEqual(result.pdf, results[0].pdf, 'absent options render the same bytes every time');
  }
  const pdf = results[0].pdf;
  assertValid(pdf);
  const info = tool('pdfinfo', [], pdf);
  assert.match(info, /Page size:\s+595\.2\d* x 841\.8\d* pts/);
  assert.match(info, /Encrypted:\s+no/);
  assert.deepEqual(fontNames(pdf).map((n) => n.replace(/^[A-Z]{6}\+/, '')), ['Inter']);
  // 20 mm is 56.69 pt.
  const hello = wordAt(render(src, tagged()).pdf, 'Hello');
  assert.ok(Math.abs(hello.x - 56.69) < 0.05 && Math.abs(hello.y - 56.69) < 0.05, JSON.stringify(hello));
  // A null data value is the same as none.
  assert.deepEqual(render(src, { data: null }).pdf, pdf);
});

test('templates with data, CSS, caller fonts and images become valid PDFs with their text', { skip: tools }, () => {
  const program = compile(`
    <h1 class="title">{{ title }}</h1>
    <img src="logo" alt="Logo">
    <table><thead><tr><th>Item</th><th>Qty</th></tr></thead>
    <tbody>{% for row in rows %}<tr><td>{{ row.name }}</td><td>{{ row.qty | number }}</td></tr>{% endfor %}</tbody></table>
    <p class="body">{{ total | currency("EUR") }}</p>`);
  const result = program.render(tagged({
    data: { title: 'Quarterly', rows: [{ name: 'Apples', qty: 1200 }, { name: 'Pears', qty: 7 }], total: 1234.5 },
    css: '.title { color: #1a3d6d } .body, .title, td, th { font-family: Body }',
    fonts: [{ data: callerFont(), family: 'Body' }],
    images: [{ name: 'logo', data: png(30, 10) }],
  }));
  assert.deepEqual(result.diagnostics, []);
  assertValid(result.pdf);
  const [text] = pageTexts(result.pdf);
  for (const piece of ['Quarterly', 'Apples', 'Pears', '1,200', '€1,234.50']) assert.ok(text.includes(piece), `${piece} in ${text}`);
  // Embedded fonts are named after the family they were registered under.
  assert.ok(fontNames(result.pdf).some((n) => /\+Body$/.test(n)), fontNames(result.pdf).join());
  assert.deepEqual(imageSizes(result.pdf), [[30, 10]]);
});

test('the data is the main template\'s root context, objects in their key order; regions see it as data', { skip: tools }, () => {
  const result = render('<p>{% for key in m %}{{ key }}{% endfor %} {{ title }}</p><t:running-footer>{{ data.title }}</t:running-footer>',
    tagged({ data: { m: { b: 1, a: 2, c: 3 }, title: 'T' } }));
  assert.deepEqual(pageTexts(result.pdf), ['bac T T']);
});

test('region tags are read as the markup reader reads tags, and only in template text', { skip: tools }, () => {
  const cases = [
    ['> in a quoted value of the start tag', '<t:running-header data-x="a>b">HEADER</t:running-header><p>Body</p>',
      'HEADER Body'],
    ['blank before the > of the end tag', '<p>Body</p><t:running-footer>FOOT</t:running-footer >', 'Body FOOT'],
    ['region tags in a comment and a string literal',
      "{# see <t:running-header> #}<p>{{ '<t:running-footer>'|length }}</p>", '18'],
  ];
  for (const [name, template, text] of cases) {
    assert.deepEqual(pageTexts(render(template, tagged()).pdf), [text], name);
  }
});

test('typed arrays and Buffers in data render as the arrays of their elements, in the body and in bands', { skip: tools }, () => {
  const src = '<t:running-header>{{ data.a }} {{ data.rows[0] }}</t:running-header>' +
    '<p>{{ a }} {{ a|sum }} {{ rows[0]|join("-") }} {{ a|length }}</p>';
  const arrays = [
    new Uint8Array([0, 1, 255]), new Uint8ClampedArray([9]), new Int8Array([-128, 127]),
    new Int16Array([-32768, 5]), new Uint16Array([65535]), new Int32Array([-2147483648, 7]),
    new Uint32Array([4294967295, 0]), new Float32Array([0.5, -1.25, 3, 0.1]),
    new Float64Array([1e300, -0.1, 4294967295, 4294967296, -2147483648, -2147483649, -0]),
    Buffer.from('hi'), new Uint8Array(new ArrayBuffer(8), 3, 2), new BigInt64Array(0),
  ];
  for (const a of arrays) {
    const plain = render(src, { data: { a: Array.from(a), rows: [Array.from(a)] } }).pdf;
    assert.deepEqual(render(src, { data: { a, rows: [a] } }).pdf, plain, a.constructor.name);
  }
  // Whole floats read as integers, as their JSON form has them.
  const floats = render(src, { data: { a: new Float64Array([2, 0.5]), rows: [new Int8Array([-1, 2])] } });
  assert.deepEqual(pageTexts(floats.pdf), ['[2, 0.5] [-1, 2] [2, 0.5] 2.5 -1-2 2']);
});

test('a Date in data renders as its ISO text, which the date filters read', { skip: tools }, () => {
  const src = '<p>Issued: [{{ issued }}] {{ issued|date }} {{ issued|datetime("DD.MM.YYYY HH:mm") }}</p>' +
    '<t:running-footer>{{ data.issued|date }}</t:running-footer>';
  const issued = new Date(Date.UTC(2024, 1, 29, 13, 5, 9));
  assert.deepEqual(pageTexts(render(src, tagged({ data: { issued } })).pdf),
    ['Issued: [2024-02-29T13:05:09.000Z] 2024-02-29 29.02.2024 13:05 2024-02-29']);
});

test('the creation date: a year past 9999 is written as 9999, a date past the calendar as 2000-01-01', () => {
  const dates = (meta) => {
    const text = render('<p>x</p>', { pdfA: true, meta }).pdf.toString('latin1');
    return [/\/CreationDate \((D:\d{14}Z)\)/.exec(text)[1], /<xmp:CreateDate>([^<]*)</.exec(text)[1]];
  };
  assert.deepEqual(dates({ creationDate: 327416950800 }), ['D:99990607010000Z', '9999-06-07T01:00:00Z']);
  // Milliseconds where seconds belong, and year 40000: both past the calendar.
  assert.deepEqual(dates({ creationDate: Date.UTC(2025, 11, 14) }), ['D:20000101000000Z', '2000-01-01T00:00:00Z']);
  assert.deepEqual(dates({ creationDate: 1200110860800 }), ['D:20000101000000Z', '2000-01-01T00:00:00Z']);
});

test('a program renders again and again with other data and stays the same', () => {
  const program = compile('<t:running-footer>{{ page.number }}/{{ page.total }}</t:running-footer><p>{{ name }}</p>');
  const first = program.render({ data: { name: 'first' } });
  const second = program.render({ data: { name: 'second' } });
  assert.notDeepEqual(first.pdf, second.pdf);
  assert.deepEqual(program.render({ data: { name: 'first' } }).pdf, first.pdf);
  assert.equal(program.hasFooter(), true);
  assert.equal(program.hasHeader(), false);
});

test('a Fonts argument replaces options.fonts, whose entries are still converted', { skip: tools }, () => {
  const src = '<p style="font-family: Body">in Body</p><p style="font-family: Other">in Other</p>';
  const fonts = Fonts.load([{ data: callerFont(), family: 'Body' }]);
  const withFonts = render(src, { fonts: [{ data: callerFont(), family: 'Other' }] }, fonts);
  // Only the Fonts registry: "Other" is unknown there, so its text falls back to the first
  // caller face, Body.
  assert.deepEqual(fontNames(withFonts.pdf).map((n) => n.replace(/^[A-Z]{6}\+/, '')), ['Body']);
  const withoutFonts = render(src, { fonts: [{ data: callerFont(), family: 'Other' }] });
  assert.deepEqual(fontNames(withoutFonts.pdf).map((n) => n.replace(/^[A-Z]{6}\+/, '')), ['Other']);
  // The same Fonts serves any number of renders.
  assert.deepEqual(render(src, { fonts: [{ data: callerFont(), family: 'Other' }] }, fonts).pdf, withFonts.pdf);
  assertThrowsStatus(() => render(src, { fonts: [{ data: Buffer.alloc(4) }] }, fonts), 'InvalidArg',
    'Missing field `family` on RenderOptions.fonts');
  // A font that is no font is left out without a report.
  const broken = render(src, { fonts: [{ data: Buffer.from('not a font'), family: 'Body' }] });
  assert.deepEqual(broken.diagnostics, []);
  assert.deepEqual(fontNames(broken.pdf).map((n) => n.replace(/^[A-Z]{6}\+/, '')), ['Inter']);
});

test('two images under one name: the later bytes are used everywhere', { skip: tools }, () => {
  const images = [{ name: 'pic', data: png(4, 4) }, { name: 'pic', data: png(6, 2, [0, 0, 255]) }];
  const result = render('<img src="pic"><p>x</p><img src="pic">', { images });
  assertValid(result.pdf);
  const sizes = imageSizes(result.pdf);
  assert.ok(sizes.length >= 1 && sizes.every(([w, h]) => w === 6 && h === 2), JSON.stringify(sizes));
  // Names match exactly: a different case finds nothing, and nothing is drawn.
  assert.deepEqual(imageSizes(render('<img src="PIC">', { images }).pdf), []);
});

test('running bands take the region height, at most the margin; no region leaves no band', { skip: tools }, () => {
  // The page is 300 pt square with 30 pt margins: the body starts at 30 pt plus the header band.
  const bodyTop = (src) => wordAt(render(src, tagged({ css: pageCss })).pdf, 'Body').y;
  assert.ok(Math.abs(bodyTop('<p>Body</p>') - 30) < 0.01);
  const tall = render('<t:running-header><div style="height: 200px">H</div></t:running-header><p>Body</p>',
    tagged({ css: pageCss }));
  assert.ok(Math.abs(wordAt(tall.pdf, 'Body').y - 60) < 0.01, 'a tall header is cut to the top margin');
  assert.deepEqual(tall.diagnostics.map((d) => d.code), ['RegionOverflow']);
  assert.ok(Math.abs(bodyTop('<t:running-header><div style="height: 20px"></div></t:running-header><p>Body</p>') - 45) < 0.01);
  // A footer shortens the body from below: more pages for the same content.
  const lines = Array.from({ length: 16 }, (_, i) => `<div style="height: 40px">L${i}</div>`).join('');
  const plain = render(lines, { css: pageCss }).pageCount;
  const footed = render(`<t:running-footer><div style="height: 40px">F</div></t:running-footer>${lines}`, { css: pageCss }).pageCount;
  assert.ok(footed > plain, `${footed} > ${plain}`);
});

test('headers and footers see each page and the page count', { skip: tools }, () => {
  const result = render(
    '<t:running-header>Head {{ data.who }}</t:running-header>' +
    '<t:running-footer>{{ page.number }} of {{ page.total }}{% if page.is_first %} first{% endif %}{% if page.is_last %} last{% endif %}</t:running-footer>' +
    pagesOf(['one', 'two', 'three']),
    tagged({ data: { who: 'W' } }),
  );
  assert.equal(result.pageCount, 3);
  assertValid(result.pdf);
  assert.deepEqual(pageTexts(result.pdf), ['Head W one 1 of 3 first', 'Head W two 2 of 3', 'Head W three 3 of 3 last']);
});

test('footnotes: continuous labels, or per-page labels from a second pagination, findings reported once', { skip: tools }, () => {
  const doc = (reset) => pagesOf([0, 1, 2].map((i) =>
    `P${i}<t:footnote${reset && i === 0 ? ' footnote-reset="page"' : ''}>note ${i} ${MISSING}</t:footnote>`));
  const continuous = render(doc(false), tagged());
  // A character no font has still reads back as itself, though drawn as the notdef glyph.
  assert.deepEqual(pageTexts(continuous.pdf), [0, 1, 2].map((i) => `P${i} ${i + 1} note ${i} ${MISSING}`));
  assert.deepEqual(continuous.diagnostics.map((d) => d.code), ['NotdefGlyph', 'NotdefGlyph', 'NotdefGlyph']);
  const perPage = render(doc(true), tagged());
  assert.equal(perPage.pageCount, 3);
  assert.deepEqual(pageTexts(perPage.pdf), [0, 1, 2].map((i) => `P${i} 1 note ${i} ${MISSING}`));
  // Notes are laid out once per pagination, but only the pagination that is kept reports.
  assert.deepEqual(perPage.diagnostics.map((d) => d.code), ['NotdefGlyph', 'NotdefGlyph', 'NotdefGlyph']);
});

test('endnotes become numbered references and a list', { skip: tools }, () => {
  const result = render('<p>Alpha<t:endnote>first end</t:endnote> beta<t:endnote>second end</t:endnote></p><t:endnotes></t:endnotes>', tagged());
  const [text] = pageTexts(result.pdf);
  assert.match(text, /Alpha ?1 beta ?2/);
  assert.match(text, /1\. first end.*2\. second end/);
});

test('a running region reports once, not when measured and again on every page', () => {
  const result = render(`<t:running-header>H ${MISSING}</t:running-header>${pagesOf(['a', 'b', 'c'])}`);
  assert.equal(result.pageCount, 3);
  assert.deepEqual(result.diagnostics.map((d) => d.code), ['NotdefGlyph']);
});

test('diagnostics come back in the order they arose, each with exactly code, message, line and col', () => {
  const result = render(`<t:running-header><div style="height: 300px">H</div></t:running-header><p>${MISSING}</p>`,
    { css: pageCss });
  assert.deepEqual(result.diagnostics, [
    { code: 'NotdefGlyph', message: 'glyph missing from all fonts', line: 0, col: 0 },
    { code: 'RegionOverflow', message: 'running region content taller than its band was clipped', line: 0, col: 0 },
  ]);
  for (const d of result.diagnostics) assert.deepEqual(Object.keys(d), ['code', 'message', 'line', 'col']);
});

test('watermark text no face can draw is reported as the same text in the body is', () => {
  const cases = [
    { text: 'Smile \u{1F600} \u05D0', reported: true },
    { text: `two ${MISSING} missing ${MISSING}`, reported: true },
    { text: 'Hebrew \u05E9\u05DC\u05D5\u05DD and Latin', reported: false },
  ];
  for (const c of cases) {
    const body = render(`<p>${c.text}</p>`).diagnostics;
    const mark = render('<p>x</p>', { watermark: { text: c.text } }).diagnostics;
    assert.deepEqual(mark, body, c.text);
    assert.equal(mark.length, c.reported ? 1 : 0, c.text);
  }
  // Once per render, however many pages draw it.
  assert.equal(render(pagesOf(['a', 'b', 'c']), { watermark: { text: MISSING } }).diagnostics.length, 1);
});

test('appended documents follow the rendered pages and are not counted', { skip: tools }, () => {
  const result = render(pagesOf(['R1', 'R2']), { appendPdfs: [makePdf(['A1']), makePdf(['B1', 'B2'])] });
  assert.equal(result.pageCount, 2);
  assertValid(result.pdf);
  assert.equal(pageCountOf(result.pdf), 5);
  assert.deepEqual(pageTexts(result.pdf), ['R1', 'R2', 'A1', 'B1', 'B2']);
  // An empty list appends nothing.
  assert.equal(pageCountOf(render('<p>x</p>', { appendPdfs: [] }).pdf), 1);
  assertEncoded(() => render('<p>x</p>', { appendPdfs: [makePdf(['A1']), Buffer.from('garbage')] }),
    { code: 'Render', message: /^malformed PDF input: /, span: { line: 0, col: 0, byteOffset: 0 } });
});

test('watermarks: an empty record is the draft, an image wins over text', { skip: tools }, () => {
  // The watermark's own graphics state carries its opacity: 0.25 for the draft text, the
  // given value, or 1 for an image without one (text members are then ignored). Drawing the
  // watermark itself is the writer's, tested there.
  const opacities = (options) => qdfText(render('<p>x</p>', options).pdf).match(/\/ca [\d.]+/g);
  assert.deepEqual(opacities({ watermark: {} }), ['/ca 0.25']);
  assert.deepEqual(opacities({ watermark: { opacity: 0.5, text: 'X', color: '#ff0000' } }), ['/ca 0.5']);
  const images = [{ name: 'seal', data: png(5, 5) }];
  assert.deepEqual(opacities({ images, watermark: { image: 'seal', text: 'NOPE', opacity: undefined } }), ['/ca 1']);
  assert.equal(opacities({}), null);
  for (const watermark of [{}, { image: 'seal', tiled: true }]) assertValid(render('<p>x</p>', { images, watermark }).pdf);
});

test('the template clock is set for the render only, and cleared when the template fails', () => {
  assert.ok(render('{{ now() }}', { now: 86400 }).pdf.length > 0);
  assertEncoded(() => render('{{ now() }}{{ missing.value }}', { now: 86400 }), { code: 'UndefinedValue' });
  assertEncoded(() => render('{{ now() }}'), { code: 'Render', message: /now\(\) requires RenderOptions\.now/ });
  assertThrowsStatus(() => render('{{ now() }}', { now: Infinity }), 'InvalidArg',
    'Failed to convert napi value into an integer: a finite number is expected on RenderOptions.now');
});

test('hard errors of each step end the render with the encoded error', () => {
  assertEncoded(() => render('{% if %}'), { code: 'TemplateSyntax' });
  assertEncoded(() => render('{{ x | nosuchfilter }}', { data: { x: 1 } }), { code: 'UnknownFilter' });
  assertEncoded(() => render('{{ nothing.here }}'), { code: 'UndefinedValue' });
  assertEncoded(() => render('<t:nosuch></t:nosuch>'), { code: 'UnknownElement' });
  assertEncoded(() => render('<p>x</p>', { css: '@page { size: B17 }' }),
    { code: 'Render', span: { line: 0, col: 0, byteOffset: 0 } });
  // A header that fails on page 3 only fails the whole render; two pages never reach it.
  const header = '<t:running-header>{% if page.number == 3 %}{{ page.nothing.here }}{% endif %}</t:running-header>';
  assertEncoded(() => render(header + pagesOf(['a', 'b', 'c', 'd'])), { code: 'UndefinedValue' });
  assert.equal(render(header + pagesOf(['a', 'b'])).pageCount, 2);
});

test('PDF/A refuses encryption, device CMYK and appending, PDF/UA appending, before anything renders', () => {
  const broken = '{{ this fails to compile';
  const appendPdfs = [makePdf(['A1'])];
  const cases = [
    [{ pdfA: true, encryption: { userPassword: 'u' } }, 'the options pdfA and encryption cannot be combined: PDF/A forbids encryption'],
    [{ pdfA: true, cmyk: true }, 'the options pdfA and cmyk cannot be combined: PDF/A output is sRGB, not device CMYK'],
    [{ pdfA: true, appendPdfs }, 'the options pdfA and appendPdfs cannot be combined: appended pages would break PDF/A conformance'],
    [{ pdfUa: true, appendPdfs }, 'the options pdfUa and appendPdfs cannot be combined: appended pages would break PDF/UA tagging'],
    [{ pdfA: true, pdfUa: true, appendPdfs }, 'the options pdfA and appendPdfs cannot be combined: appended pages would break PDF/A conformance'],
  ];
  const program = compile('{{ nothing.here }}');
  for (const [options, message] of cases) {
    assertEncoded(() => program.render(options), { code: 'Render', message, span: { line: 0, col: 0, byteOffset: 0 } });
  }
  // render compiles first, so its compile error comes before the options are looked at.
  assertEncoded(() => render(broken, cases[0][0]), { code: 'TemplateSyntax' });
  // An empty list appends nothing, so the file keeps what it claims.
  for (const options of [{ pdfA: true, appendPdfs: [] }, { pdfUa: true, appendPdfs: [] }]) {
    assert.ok(render('<p>x</p>', options).pdf.length > 0, JSON.stringify(options));
  }
});

// Named destinations of a file, as poppler lists them: name -> page number.
function destinations(pdf) {
  const out = tool('pdfinfo', ['-dests'], pdf);
  return new Map([...out.matchAll(/^\s*(\d+) \[[^\]]*\] "([^"]*)"$/gm)].map((m) => [m[2], Number(m[1])]));
}

// The target name of every GoTo link annotation, page by page, as qpdf reads the file.
function linkTargets(pdf) {
  const json = JSON.parse(withFile(pdf, (file) => spawnSync('qpdf', ['--json=2', '--json-key=qpdf', file], { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout));
  const objects = json.qpdf[1];
  const get = (ref) => (objects[`obj:${ref}`] || {}).value;
  const catalog = get(objects.trailer.value['/Root']);
  return get(catalog['/Pages'])['/Kids'].map((page) => (get(page)['/Annots'] || []).map((a) => {
    const d = get(a)['/A']['/D'];
    return d.startsWith('/') ? d.slice(1) : d;
  }));
}

test('a rendered document keeps every internal link working after appending', { skip: tools }, () => {
  const src = '<p>Go to <a href="#one">one</a> or <a href="#two">two</a>.</p>'
    + '<h1 style="break-before: page">One<t:anchor name="one"></t:anchor></h1>'
    + '<p><a href="#two">on to two</a></p>'
    + '<h1 style="break-before: page">Two<t:anchor name="two"></t:anchor></h1><p><a href="#one">back</a></p>';
  const alone = render(src);
  const merged = render(src, { appendPdfs: [makePdf(['A1']), makePdf(['B1', 'B2'])] });
  assert.equal(merged.pageCount, 3);
  assertValid(merged.pdf);
  assert.equal(pageCountOf(merged.pdf), 6);
  const before = destinations(alone.pdf);
  assert.deepEqual([...before.keys()].sort(), ['one', 'two']);
  // The rendered pages come first, so every destination names the same page as before.
  assert.deepEqual(destinations(merged.pdf), before);
  const targets = linkTargets(merged.pdf);
  assert.deepEqual(targets, [['one', 'two'], ['two'], ['one'], [], [], []]);
  for (const name of targets.flat()) assert.ok(before.has(name), name);
  // The same through appendPdf on its own.
  assert.deepEqual(destinations(appendPdf(alone.pdf, [makePdf(['A1'])])), before);
});

test('encryption: the file opens with either password only, with the requested permissions', { skip: tools }, () => {
  const show = (pdf, password) => withFile(pdf, (file) =>
    spawnSync('qpdf', ['--show-encryption', `--password=${password}`, file], { encoding: 'utf8' }));
  const check = (pdf, password) => withFile(pdf, (file) =>
    spawnSync('qpdf', ['--check', `--password=${password}`, file], { encoding: 'utf8' }));
  const decrypted = (pdf, password) => withFile(pdf, (file) => {
    const out = `${file}.plain.pdf`;
    const run = spawnSync('qpdf', ['--decrypt', `--password=${password}`, file, out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return fs.readFileSync(out);
  });
  const encryption = { userPassword: 'user', ownerPassword: 'owner', copy: false };
  const cases = [
    ['rendered pages', pagesOf(['R1', 'R2']), {}, ['R1', 'R2'], 2],
    // Appended pages are encrypted with the rest: the merged file is encrypted as a whole.
    ['rendered and appended pages', pagesOf(['R1']), { appendPdfs: [makePdf(['A1']), makePdf(['B1'])] }, ['R1', 'A1', 'B1'], 1],
  ];
  for (const [name, src, extra, texts, pageCount] of cases) {
    const result = render(src, { encryption, ...extra });
    assert.equal(result.pageCount, pageCount, name);
    const asUser = show(result.pdf, 'user');
    assert.equal(asUser.status, 0, `${name}: ${asUser.stderr}`);
    assert.match(asUser.stdout, /R = 6/, name);
    assert.match(asUser.stdout, /extract for any purpose: not allowed/, name);
    assert.match(asUser.stdout, /print high resolution: allowed/, name);
    assert.match(asUser.stdout, /stream encryption method: AESv3/, name);
    for (const password of ['user', 'owner']) assert.equal(check(result.pdf, password).status, 0, `${name}: ${password}`);
    for (const password of ['wrong', '']) assert.notEqual(check(result.pdf, password).status, 0, `${name}: ${password}`);
    // A page left in the clear would not survive decryption with the file's key.
    assert.deepEqual(pageTexts(decrypted(result.pdf, 'user')), texts, name);
  }
});

test('200-byte passwords open the file in qpdf and mupdf, typed in full', { skip: tools }, () => {
  const mutool = spawnSync('mutool', ['-v']).error ? 'mutool missing; run scripts/bootstrap.sh' : false;
  const accented = '\u00e9'.repeat(100); // 200 bytes of UTF-8; byte 127 ends inside a character
  const ascii = 'k'.repeat(200);
  for (const [user, owner] of [[accented, 'owner'], [ascii, accented]]) {
    for (const extra of [{}, { appendPdfs: [makePdf(['A1'])] }]) {
      const { pdf } = render('<p>x</p>', { encryption: { userPassword: user, ownerPassword: owner }, ...extra });
      for (const password of [user, owner]) {
        withFile(pdf, (file) => {
          const qpdf = spawnSync('qpdf', ['--check', `--password=${password}`, file], { encoding: 'utf8' });
          assert.equal(qpdf.status, 0, qpdf.stderr);
          if (mutool) return;
          const mu = spawnSync('mutool', ['info', '-p', password, file], { encoding: 'utf8' });
          assert.equal(mu.status, 0, mu.stderr);
          assert.match(mu.stdout, /Pages: \d/);
        });
      }
    }
  }
});

test('other options render valid files', { skip: tools }, () => {
  const options = [
    { cmyk: true, css: 'p { color: #ff0000; background-color: #00ff00 }' },
    { pdfA: true, meta: { title: 'T', author: 'A', subject: 'S', keywords: 'K', creationDate: 0 } },
    { pdfUa: true, lang: 'de', meta: { title: 'Titel' } },
  ];
  for (const option of options) {
    const result = render('<h1>Heading</h1><p>Text</p>', option);
    assert.deepEqual(result.diagnostics, [], JSON.stringify(option));
    assertValid(result.pdf);
  }
});

test('arguments convert left to right before anything compiles or renders', () => {
  assertThrowsStatus(() => render(5), 'StringExpected', /string/i);
  // The options fail before the broken template is compiled.
  assert.throws(() => render('{% if %}', { css: null }), (err) => err.code === 'StringExpected' && err.message.endsWith(' on RenderOptions.css'));
  assertThrowsStatus(() => render('<p>x</p>', { encryption: {} }), 'InvalidArg', 'Missing field `userPassword` on RenderOptions.encryption');
  assertThrowsStatus(() => render('<p>x</p>', { encryption: 'x' }), 'InvalidArg', 'Missing field `userPassword` on RenderOptions.encryption');
  assert.throws(() => render('<p>x</p>', { pdfA: 1 }), (err) => err.code === 'BooleanExpected' && err.message.endsWith(' on RenderOptions.pdfA'));
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  assert.throws(() => render('<p>x</p>', { data: cyclic }), (err) => err.code === 'InvalidArg' && err.message.endsWith(' on RenderOptions.data'));
  assertThrowsStatus(() => render('<p>x</p>', {}, {}), 'InvalidArg', 'Failed to recover `Fonts` type from napi value');
  assertThrowsStatus(() => compile('<p>x</p>').render({}, 'fonts'), 'InvalidArg', 'Failed to recover `Fonts` type from napi value');
  // this is checked before the arguments.
  assert.throws(() => Program.prototype.render.call({}, { css: null }),
    { message: 'Failed to unwrap exclusive reference of `Program` type from napi value' });
  // Unlisted properties are ignored.
  assert.deepEqual(render('<p>x</p>', { Data: 1, pdfa: 'x', margin: 3 }).pdf, render('<p>x</p>').pdf);
});

test('a getter that detaches an earlier buffer cannot reach the bytes the render uses', { skip: tools }, () => {
  const data = png(3, 3);
  const buffer = new ArrayBuffer(data.length);
  const view = Buffer.from(buffer);
  data.copy(view);
  const options = {
    images: [{ name: 'pic', data: view }],
    get lang() {
      structuredClone(buffer, { transfer: [buffer] });
      return 'en';
    },
  };
  const result = render('<img src="pic">', options);
  assertValid(result.pdf);
  assert.deepEqual(imageSizes(result.pdf), [[3, 3]]);
});
