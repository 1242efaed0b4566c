'use strict';
// Text that reads back as typed, in every extractor; caller fonts every reader draws; images
// that are drawn or reported, never silently lost.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { compile, render } = require('../..');
const { png, encodePng } = require('./helpers');

// A PNG of one grey; with `headerOnly`, a damaged file whose IDAT holds no rows.
const greyPng = (width, height, headerOnly = false) => png(width, height, [0x40, 0x40, 0x40], { headerOnly });

const has = (cmd, args) => spawnSync(cmd, args).status === 0;
// Debian's interpreter, which the Debian pypdf package belongs to, even where another python3
// comes first on the path.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const pypdfReady = has(python, ['-c', 'import pypdf, Cryptodome']);
const readersSkip = has('pdftotext', ['-v']) && has('mutool', ['-v']) && pypdfReady
  ? false
  : 'pdftotext, mutool or pypdf missing; run scripts/bootstrap.sh';
const cjkFontPath = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc';
const cjkSkip = fs.existsSync(cjkFontPath) ? false : 'fonts-noto-cjk missing; run scripts/bootstrap.sh';
const arabicFontPath = '/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf';
const arabicSkip = fs.existsSync(arabicFontPath) ? false : 'fonts-noto-core missing; run scripts/bootstrap.sh';
const drawSkip = has('mutool', ['-v']) && has('gs', ['--version']) && has('pdftoppm', ['-v'])
  ? false
  : 'mutool, gs or pdftoppm missing; run scripts/bootstrap.sh';

function inTempDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-readback-'));
  try {
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Line breaks and the gaps extractors put between lines become one space; a space inside a
// line must come from the file itself for pypdf, which guesses none.
// Directional marks that poppler puts around right-to-left runs it reorders are its own, not
// the file's, and go too.
const squash = (s) => s.replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
const noGaps = (s) => s.replace(/ /g, '');

function viaPdftotext(file, password) {
  const args = ['-q', '-enc', 'UTF-8'];
  if (password) args.push('-upw', password);
  const run = spawnSync('pdftotext', [...args, file, '-'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

function viaPypdf(file, password) {
  const script =
    'import sys, pypdf\n' +
    'r = pypdf.PdfReader(sys.argv[1])\n' +
    'if r.is_encrypted: r.decrypt(sys.argv[2])\n' +
    'sys.stdout.buffer.write("\\n".join(p.extract_text() for p in r.pages).encode("utf-8"))\n';
  const run = spawnSync(python, ['-c', script, file, password || ''], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

function viaMutool(file, password) {
  const args = ['draw', '-q', '-F', 'txt', '-o', '-'];
  if (password) args.push('-p', password);
  const run = spawnSync('mutool', [...args, file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

// The text of the tag tree as poppler reads it: every quoted text of the structure dump.
function viaStructText(file, password) {
  const args = ['-struct-text'];
  if (password) args.push('-upw', password);
  const run = spawnSync('pdfinfo', [...args, file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return [...run.stdout.matchAll(/^\s*"(.*)"$/gm)].map((m) => m[1]).join('');
}

// The text of the tag tree as PDF.js reads it: the structure tree walked in order, each
// marked-content reference replaced by the text painted inside that marked content.
async function pdfjsStructText(page) {
  const content = await page.getTextContent({ includeMarkedContent: true });
  const byId = new Map();
  const open = [];
  for (const item of content.items) {
    if (item.type === 'beginMarkedContentProps' || item.type === 'beginMarkedContent') open.push(item.id);
    else if (item.type === 'endMarkedContent') open.pop();
    else for (const id of open) if (id) byId.set(id, (byId.get(id) || '') + item.str + (item.hasEOL ? '\n' : ''));
  }
  const walk = (node) =>
    node.type === 'content' ? byId.get(node.id) || '' : (node.children || []).map(walk).join('');
  return walk((await page.getStructTree()) || {});
}

async function viaPdfjs(bytes, password, tagged) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: new Uint8Array(bytes), password, verbosity: 0 }).promise;
  let out = '';
  let structure = '';
  for (let i = 1; i <= doc.numPages; i++) {
    const page = await doc.getPage(i);
    const content = await page.getTextContent();
    for (const item of content.items) out += item.str + (item.hasEOL ? '\n' : '');
    out += '\n';
    if (tagged) structure += await pdfjsStructText(page);
  }
  await doc.destroy();
  return { out, structure };
}

// What each reader gives back for `bytes`, squashed; for a tagged file also the text of its
// tag tree as poppler and PDF.js read it.
async function readBack(bytes, password, tagged = false) {
  const [poppler, pypdf, mupdf, structure] = inTempDir((dir) => {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, bytes);
    return [viaPdftotext(file, password), viaPypdf(file, password), viaMutool(file, password),
      tagged ? viaStructText(file, password) : null];
  });
  const pdfjs = await viaPdfjs(bytes, password, tagged);
  const got = { pdftotext: squash(poppler), pypdf: squash(pypdf), mutool: squash(mupdf), pdfjs: squash(pdfjs.out) };
  if (tagged) {
    got['poppler structure'] = squash(structure);
    got['PDF.js structure'] = squash(pdfjs.structure);
  }
  return got;
}

const latin1Letters = 'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞß àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ';
const extendedA = Array.from({ length: 0x180 - 0x100 }, (_, i) => String.fromCodePoint(0x100 + i))
  .join('')
  .replace(/(.{16})/g, '$1 ')
  .trim();

// Hebrew, right to left inside left-to-right paragraphs: each with the visual order its glyphs
// must take on the line, left to right. Extractors guess at right-to-left text in their own
// ways, so `gaps` names the readers that give every letter in logical order but not every word
// gap where it was typed: PDF.js starts a new item at each leftward jump and forgets the space
// before it (written left to right instead, mutool and the tag tree would read the words
// reversed), and poppler's line reordering moves the gap at the edge of a right-to-left run to
// its other side. `visualOnly` cases are checked for placement alone.
const hebrewCases = [
  { name: 'a Hebrew word', text: 'שלום', visual: 'םולש' },
  { name: 'a Hebrew phrase', text: 'שלום עולם טוב', visual: 'בוט םלוע םולש', gaps: ['pdfjs'] },
  {
    name: 'Hebrew inside a Latin paragraph',
    text: 'Say שלום עולם to everyone',
    visual: 'Say םלוע םולש to everyone',
    gaps: ['pdfjs', 'pdftotext'],
  },
  { name: 'digits inside Hebrew', text: 'בשנת 2024 היה', visual: 'היה 2024 תנשב', gaps: ['pdfjs', 'pdftotext'] },
  { name: 'Hebrew with punctuation', text: 'He wrote: שלום, עולם! and left.', visual: 'He wrote: םלוע ,םולש! and left.', visualOnly: true },
  { name: 'Hebrew words inside a Latin sentence', text: 'The words שלום עולם mean hello', visual: 'The words םלוע םולש mean hello', gaps: ['pdfjs', 'pdftotext'] },
];

// Arabic in a caller font: its digits, Arabic-Indic and Persian, read left to right wherever
// they stand, and so do the Arabic decimal and thousands separators inside a number. Letters
// of one word join, so only the digits' visual order is checked (in `digits`, left to right).
const arabicCases = [
  { name: 'Arabic-Indic digits alone', text: '١٢٣', digits: '١٢٣' },
  { name: 'Persian digits alone', text: '۱۲۳۴', digits: '۱۲۳۴' },
  { name: 'a number after an Arabic word', text: 'رقم ١٢٣', digits: '١٢٣', gaps: ['pdfjs', 'pdftotext'] },
  { name: 'a number with Arabic separators', text: '١٬٢٣٤٫٥', digits: '١٬٢٣٤٫٥' },
  { name: 'Arabic words', text: 'مرحبا بالعالم', gaps: ['pdfjs'] },
].map((c) => ({ ...c, arabic: true }));

// Each case is one paragraph whose text must come back unchanged from every reader.
const cases = [
  { name: 'plain words with spaces', text: 'Hello world. The quick brown fox jumps over the lazy dog.' },
  { name: 'letters drawn from dotless i and j', text: 'país naïve Noël ĵ ŀ í ì î ï ĩ ī ĭ ǐ ỉ' },
  { name: 'every accented letter of Latin-1', text: latin1Letters },
  // Wraps: the tag tree must keep the space at the line end.
  { name: 'Latin Extended-A', text: extendedA },
  { name: 'ligatures', text: 'office fluffy affine final flat' },
  { name: 'combining acute after e', text: 'cafe\u0301 re\u0301sume\u0301' },
  { name: 'contextual alternates keep the typed letters', text: '2x3 = 6 and 10x20' },
  { name: 'same glyph standing for different text', text: 'ı í i ï 2x3 ×' },
  { name: 'Cyrillic', text: 'Съешь же ещё этих мягких французских булок' },
  { name: 'Greek', text: 'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία' },
  { name: 'CJK in a caller font', text: '日本語のテキスト 漢字と かな 中文字符', cjk: true },
  ...hebrewCases.filter((c) => !c.visualOnly),
  // Right-to-left lines that wrap, a line ending on a Hebrew word.
  { name: 'Hebrew that wraps', text: Array(12).fill('שלום עולם טוב').join(' '), gaps: ['pdfjs'] },
  { name: 'Hebrew inside Latin that wraps', text: Array(8).fill('Say שלום עולם to everyone').join(' '), gaps: ['pdfjs', 'pdftotext'] },
  ...arabicCases,
];

const cjkCss = "p { font-family: 'Noto CJK', sans-serif; }";

function renderCase(c, extra = {}) {
  const options = { ...extra };
  if (c.cjk) {
    options.fonts = [{ data: fs.readFileSync(cjkFontPath), family: 'Noto CJK' }];
    options.css = cjkCss;
  }
  if (c.arabic) {
    options.fonts = [{ data: fs.readFileSync(arabicFontPath), family: 'Noto Arabic' }];
    options.css = "p { font-family: 'Noto Arabic', sans-serif; }";
  }
  return render('<p>{{ t }}</p>', { ...options, data: { t: c.text } });
}

const modes = [
  { name: 'plain', options: {} },
  { name: 'PDF/UA', options: { pdfUa: true, meta: { title: 'Readback' } }, tagged: true },
  { name: 'encrypted', options: { encryption: { userPassword: 'user-pw', ownerPassword: 'owner-pw' } }, password: 'user-pw' },
];

for (const mode of modes) {
  test(`text reads back as typed (${mode.name})`, { skip: readersSkip }, async (t) => {
    for (const c of cases) {
      await t.test(c.name, { skip: (c.cjk && cjkSkip) || (c.arabic && arabicSkip) }, async () => {
        const { pdf, diagnostics } = renderCase(c, mode.options);
        assert.deepEqual(diagnostics, []);
        const got = await readBack(pdf, mode.password, mode.tagged);
        for (const [reader, text] of Object.entries(got)) {
          // PDF.js forgets the same gaps in the tag tree as on the page.
          const gapsOf = reader === 'PDF.js structure' ? 'pdfjs' : reader;
          if (c.gaps && c.gaps.includes(gapsOf)) assert.equal(noGaps(text), noGaps(c.text), `${reader} read back`);
          else assert.equal(text, c.text, `${reader} read back`);
        }
      });
    }
  });
}

// Slips in the template's own elements that once lost the words after them or inside them.
test('words around and inside t: elements read back, however the elements are written', { skip: readersSkip }, async (t) => {
  const slips = [
    { name: 'an upper-case self-closing leader', html: '<p>Introduction <T:LEADER/> page 4</p><p>Next</p>',
      text: 'Introduction page 4 Next' },
    { name: 'a > inside a quoted attribute value', html: '<p>Before<t:anchor name="x>y"/> after</p>', text: 'Before after' },
    { name: 'endnotes without a list', html: '<p>Body<t:endnote>kept note</t:endnote> more</p><p>End</p>',
      text: 'Body1 more End 1. kept note' },
    { name: 'an endnote inside an endnote', html: '<p>E<t:endnote>a <t:endnote>b</t:endnote> c</t:endnote></p><t:endnotes/>',
      text: 'E1 1. a b c' },
    { name: 'a footnote inside a footnote', html: '<p>Body<t:footnote>outer <t:footnote>inner</t:footnote> tail</t:footnote></p>',
      text: 'Body 1 outer inner tail' },
    { name: 'an anchor inside a footnote', html: '<p>Body<t:footnote>see <t:anchor name="n"/>here</t:footnote></p>',
      text: 'Body 1 see here' },
    { name: 'a footnote in a running header',
      html: '<t:running-header><p>Head<t:footnote mark="*"> note</t:footnote> end</p></t:running-header>',
      text: 'Head note end' },
    { name: 'an endnote in a running footer',
      html: '<t:running-footer><p>Foot<t:endnote> later</t:endnote></p></t:running-footer>',
      text: 'Foot later' },
    { name: 'upper-case page numbers in a header', html: '<T:Running-Header>Page <T:PAGE/> of <T:Pages/></T:RUNNING-HEADER>',
      text: 'Page 1 of 1' },
  ];
  for (const slip of slips) {
    await t.test(slip.name, async () => {
      const { pdf, diagnostics } = render(slip.html, { pdfUa: true });
      assert.deepEqual(diagnostics, []);
      const got = await readBack(pdf);
      for (const [reader, text] of Object.entries(got)) assert.equal(text, slip.text, `${reader} read back`);
    });
  }
});

// The compiler takes running regions out of the main template only; one that arrives later has
// no band, and its words stay where they were written.
test('a running region that arrives through a partial or unescaped output keeps its words', { skip: readersSkip }, async (t) => {
  const partials = { head: '<t:running-header><p>Partial head</p></t:running-header>' };
  const cases = [
    { name: 'through a partial', source: '{% include "head" %}<p>Body</p>', text: 'Partial head Body' },
    { name: 'through unescaped output', source: '<p>Body</p>{{ foot|safe }}', text: 'Body Late foot' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const program = compile(c.source, { partials });
      assert.equal(program.hasHeader() || program.hasFooter(), false);
      const data = { foot: '<t:running-footer><p>Late <b>foot</b></p></t:running-footer>' };
      const { pdf, diagnostics } = program.render({ data, pdfUa: true });
      assert.deepEqual(diagnostics, []);
      const got = await readBack(pdf);
      for (const [reader, text] of Object.entries(got)) assert.equal(text, c.text, `${reader} read back`);
    });
  }
});

// The characters of page 1 as mutool places them, sorted left to right (one line only).
function visualLine(bytes) {
  return inTempDir((dir) => {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, bytes);
    const run = spawnSync('mutool', ['draw', '-q', '-F', 'stext', '-o', '-', file, '1'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const chars = [...run.stdout.matchAll(/<char\b[^>]*?\bx="([-\d.]+)"[^>]*?\bc="([^"]*)"/g)].map((m) => ({
      x: Number(m[1]),
      c: m[2]
        .replace(/&#x([0-9a-f]+);/gi, (_, h) => String.fromCodePoint(parseInt(h, 16)))
        .replace(/&quot;/g, '"').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&apos;/g, "'"),
    }));
    assert.ok(chars.length > 0, 'mutool found characters');
    return chars.sort((a, b) => a.x - b.x).map((ch) => ch.c).join('');
  });
}

test('right-to-left text is placed right to left, its digits left to right', { skip: drawSkip }, async (t) => {
  for (const c of hebrewCases) {
    await t.test(c.name, () => {
      const { pdf, diagnostics } = renderCase(c);
      assert.deepEqual(diagnostics, []);
      assert.equal(visualLine(pdf), c.visual);
    });
  }
});

test('Arabic-Indic and Persian numbers are placed left to right', { skip: drawSkip || arabicSkip }, async (t) => {
  for (const c of arabicCases.filter((a) => a.digits)) {
    await t.test(c.name, () => {
      const { pdf, diagnostics } = renderCase(c);
      assert.deepEqual(diagnostics, []);
      assert.equal(visualLine(pdf).replace(/[^\u0660-\u066c\u06f0-\u06f9]/g, ''), c.digits);
    });
  }
});

// Two Arabic numbers count as right to left for what stands between them, so in a left-to-right
// line they trade places around it, as the bidirectional algorithm and browsers draw them.
// mutool and pypdf still read their characters in typed order, though both add a gap where the
// pen jumps back to the hyphen; poppler reads numbers in the order they stand.
test('Arabic numbers joined by a space or a hyphen stand in bidirectional order', { skip: drawSkip || arabicSkip }, async (t) => {
  const numberCases = [
    { name: 'joined by a space', text: 'Total ١٢٣ ٤٥٦ end', visual: 'Total٤٥٦١٢٣end' },
    { name: 'joined by a hyphen', text: '١٢٣-٤٥٦', visual: '٤٥٦-١٢٣' },
    { name: 'one number with its separators', text: 'Sum ١٬٢٣٤٫٥ due', visual: 'Sum١٬٢٣٤٫٥due' },
  ];
  for (const c of numberCases) {
    await t.test(c.name, async () => {
      const { pdf, diagnostics } = renderCase({ ...c, arabic: true });
      assert.deepEqual(diagnostics, []);
      assert.equal(visualLine(pdf).replace(/\s/g, ''), c.visual);
      const got = await readBack(pdf);
      for (const reader of ['mutool', 'pypdf']) assert.equal(noGaps(got[reader]), noGaps(c.text), `${reader} read back`);
    });
  }
});

// Right-to-left watermark text stands in visual order, slanted, yet reads back as typed. PDF.js
// forgets word gaps around right-to-left words here as in body text; poppler those at a
// change of direction.
test('watermark text reads back as typed, characters no font has included', { skip: readersSkip }, async (t) => {
  const marks = [
    { name: 'Latin', text: 'DRAFT copy' },
    { name: 'letters of one glyph', text: 'ïí' },
    { name: 'characters missing from every font', text: '漢字', missing: true },
    { name: 'a Hebrew word', text: 'טיוטה' },
    { name: 'Hebrew words', text: 'שלום עולם', gaps: ['pdfjs'] },
    { name: 'a number after a Hebrew word', text: 'טיוטה 2024', gaps: ['pdfjs'] },
    { name: 'Hebrew inside Latin', text: 'DRAFT טיוטה copy', gaps: ['pdftotext'] },
    { name: 'Arabic with Arabic-Indic digits', text: 'مسودة ١٢٣', gaps: ['pdfjs'], arabic: true },
    { name: 'Arabic with a Latin number', text: 'مسودة 2024', gaps: ['pdfjs'], arabic: true },
    { name: 'a number with Arabic separators', text: 'رقم ١٬٢٣٤٫٥', gaps: ['pdfjs'], arabic: true },
  ];
  for (const mark of marks) {
    await t.test(mark.name, { skip: mark.arabic && arabicSkip }, async () => {
      const fonts = mark.arabic ? [{ data: fs.readFileSync(arabicFontPath), family: 'Noto Arabic' }] : undefined;
      const { pdf, diagnostics } = render('<p></p>', { fonts, watermark: { text: mark.text } });
      // Drawn as the missing glyph, as in body text, and reported the same way.
      const reports = mark.missing ? [{ code: 'NotdefGlyph', message: 'glyph missing from all fonts', line: 0, col: 0 }] : [];
      assert.deepEqual(diagnostics, reports);
      const got = await readBack(pdf);
      for (const [reader, text] of Object.entries(got)) {
        if (mark.gaps && mark.gaps.includes(reader)) assert.equal(noGaps(text), noGaps(mark.text), `${reader} read back`);
        else assert.equal(text, mark.text, `${reader} read back`);
      }
    });
  }
});

test('a right-to-left watermark is left out of the tag tree', { skip: readersSkip }, async () => {
  const { pdf } = render('<p>Body</p>', { pdfUa: true, meta: { title: 'Mark' }, watermark: { text: 'טיוטה 2024' } });
  const got = await readBack(pdf, undefined, true);
  assert.equal(got['poppler structure'], 'Body');
  assert.equal(got['PDF.js structure'], 'Body');
});

// Renders each page at 36 dpi with one tool; the raw gray samples of page 1.
function rasterize(tool, file, dir) {
  const out = path.join(dir, `${tool}.pgm`);
  const runs = {
    poppler: ['pdftoppm', ['-gray', '-r', '36', '-f', '1', '-l', '1', '-singlefile', file, out.slice(0, -4)]],
    mupdf: ['mutool', ['draw', '-q', '-r', '36', '-c', 'gray', '-o', out, file, '1']],
    ghostscript: ['gs', ['-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=pgmraw', '-r36', '-dTextAlphaBits=4', '-dGraphicsAlphaBits=4', '-dFirstPage=1',
      '-dLastPage=1', `-sOutputFile=${out}`, file]],
  };
  const [cmd, args] = runs[tool];
  const run = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `${tool}: ${run.stderr}`);
  // Debian's mupdf is built without colour management and says so on every run, whatever the
  // file; anything else it says is about the file.
  const warnings = run.stderr.split('\n').filter((l) => l.trim() && !/ICC support is not available/.test(l));
  assert.deepEqual(warnings, [], `${tool} warned`);
  assert.equal((run.stdout || '').trim(), '', `${tool} printed`);
  const data = fs.readFileSync(out);
  const header = /^P5\s+(?:#[^\n]*\n)*(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 200).toString('latin1'));
  assert.ok(header, `${tool} wrote a PGM`);
  return { width: Number(header[1]), height: Number(header[2]), pixels: data.subarray(header[0].length) };
}

// Draws page 1 of `pdf` with poppler, mupdf and ghostscript: none may warn, and mupdf and
// ghostscript must ink what poppler inks.
function assertDrawnAlike(pdf) {
  inTempDir((dir) => {
    const file = path.join(dir, 'doc.pdf');
    fs.writeFileSync(file, pdf);
    const reference = rasterize('poppler', file, dir);
    const inked = (img) => img.pixels.reduce((n, v) => n + (v < 128 ? 1 : 0), 0);
    assert.ok(inked(reference) > 200, 'poppler draws the glyphs');
    for (const tool of ['mupdf', 'ghostscript']) {
      const img = rasterize(tool, file, dir);
      assert.deepEqual([img.width, img.height], [reference.width, reference.height], tool);
      // Renderers round the baseline differently, so a pixel matches when poppler has a like
      // one within a pixel of it; missing or boxed glyphs differ by hundreds.
      const { width, height } = img;
      const near = (x, y, v) => {
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < width && yy < height && Math.abs(reference.pixels[yy * width + xx] - v) <= 96) return true;
          }
        }
        return false;
      };
      let differing = 0;
      for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) if (!near(x, y, img.pixels[y * width + x])) differing++;
      assert.ok(differing < inked(reference) * 0.05, `${tool}: ${differing} pixels differ from poppler`);
    }
  });
}

test('a CJK caller font is drawn by mupdf and ghostscript as poppler draws it', { skip: cjkSkip || drawSkip }, () => {
  const { pdf } = render('<p style="font-size: 40px">{{ t }}</p>', {
    data: { t: '日本語 漢字 中文 한국어' },
    css: cjkCss,
    fonts: [{ data: fs.readFileSync(cjkFontPath), family: 'Noto CJK' }],
  });
  assertDrawnAlike(pdf);
});

const emojiFontPath = '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf';
const emojiSkip = fs.existsSync(emojiFontPath) ? false : 'fonts-noto-color-emoji missing; run scripts/bootstrap.sh';

// A colour font of bitmaps only (CBDT, no glyf or CFF outlines) has no form a PDF font program
// can take: it is left out like bytes that are no font, and the characters only it has are
// reported missing, drawn as the body face's missing-glyph box that still reads as typed.
test('a bitmap-only caller font is left out and its characters reported missing', { skip: emojiSkip || readersSkip || drawSkip }, async () => {
  const { pdf, diagnostics } = render('<p style="font-size: 40px">before \u{1F600} after</p>', {
    css: "p { font-family: 'Emoji', sans-serif; }",
    fonts: [{ data: fs.readFileSync(emojiFontPath), family: 'Emoji' }],
  });
  assert.deepEqual(diagnostics, [{ code: 'NotdefGlyph', message: 'glyph missing from all fonts', line: 0, col: 0 }]);
  assert.ok(!/Emoji/.test(pdf.toString('latin1')), 'no font program of the bitmap font is written');
  const got = await readBack(pdf);
  for (const [reader, text] of Object.entries(got)) assert.equal(text, 'before \u{1F600} after', `${reader} read back`);
  assertDrawnAlike(pdf);
});

const fontToolsSkip = has(python, ['-c', 'import fontTools']) ? false : 'python3-fonttools missing; run scripts/bootstrap.sh';

// A CID-keyed CFF font whose CIDs are not its glyph ids (glyph k has CID 200 + 3k), built with
// fontTools; `damaged` spoils its post table, which readers never look at but which makes
// subsetting fail, so that the font is embedded whole.
function cidFont(damaged) {
  const script = String.raw`
import io, struct, sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
letters = [chr(c) for c in range(ord("a"), ord("z") + 1)]
order = [".notdef"] + ["cid%05d" % (200 + 3 * k) for k in range(1, len(letters) + 2)]
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(order)
cmap = {ord(" "): order[1]}
cmap.update({ord(c): order[2 + i] for i, c in enumerate(letters)})
fb.setupCharacterMap(cmap)
charstrings = {}
for k, g in enumerate(order):
    pen = T2CharStringPen(500, None)
    if k > 1:
        pen.moveTo((50, 0)); pen.lineTo((50, 200 + 20 * k)); pen.lineTo((450, 200 + 20 * k)); pen.lineTo((450, 0)); pen.closePath()
    charstrings[g] = pen.getCharString()
fb.setupCFF("CidTest", {"FullName": "CidTest"}, charstrings, {})
fb.setupHorizontalMetrics({g: (500, 50) for g in order})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "CidTest", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
fb.setupPost()
top = fb.font["CFF "].cff.topDictIndex[0]
top.ROS = ("Adobe", "Identity", 0)
top.CIDCount = 65535
fd = FontDict()
fd.Private = top.Private
fd.FontName = "CidTest-0"
top.FDArray = FDArrayIndex()
top.FDArray.append(fd)
top.FDSelect = FDSelect()
top.FDSelect.format = 3
top.FDSelect.gidArray = [0] * len(order)
del top.Private
out = io.BytesIO()
fb.font.save(out)
data = bytearray(out.getvalue())
if sys.argv[1] == "damaged":
    for i in range(struct.unpack(">H", data[4:6])[0]):
        rec = 12 + 16 * i
        if data[rec:rec + 4] == b"post":
            offset, length = struct.unpack(">II", data[rec + 8:rec + 16])
            data[offset:offset + length] = b"\xff" * length
sys.stdout.buffer.write(bytes(data))
`;
  const run = spawnSync(python, ['-c', script, damaged ? 'damaged' : 'intact']);
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout;
}

test('a CID-keyed CFF font whose CIDs are not its glyph ids is drawn and read back, subset or whole',
  { skip: fontToolsSkip || drawSkip || readersSkip }, async (t) => {
    for (const damaged of [false, true]) {
      await t.test(damaged ? 'embedded whole' : 'subset', async () => {
        const font = cidFont(damaged);
        const text = 'quick brown fox jumps';
        const { pdf, diagnostics } = render('<p style="font-family: Cid; font-size: 40px">{{ t }}</p>', {
          data: { t: text },
          fonts: [{ data: font, family: 'Cid' }],
        });
        assert.deepEqual(diagnostics, []);
        const file = pdf.toString('latin1');
        const program = /\/FontFile3 (\d+) 0 R/.exec(file);
        assert.ok(program, 'a CFF font program is embedded');
        const length = Number(new RegExp(`\\n${program[1]} 0 obj\\n<<[^>]*/Length (\\d+)`).exec(file)[1]);
        assert.equal(length === font.length, damaged, `font program of ${length} bytes from a font of ${font.length}`);
        assertDrawnAlike(pdf);
        const got = await readBack(pdf);
        for (const [reader, back] of Object.entries(got)) assert.equal(back, text, `${reader} read back`);
      });
    }
  });

test('a 6000 x 4000 photograph is drawn', () => {
  const { pdf, diagnostics } = render('<img src="photo.png">', { images: [{ name: 'photo.png', data: greyPng(6000, 4000) }] });
  assert.deepEqual(diagnostics, []);
  const text = pdf.toString('latin1');
  assert.match(text, /\/Width 6000 \/Height 4000/);
  assert.match(text, /\/Im0 Do/);
});

// A minimal baseline JPEG with `components` components: SOI, optional APP14 Adobe, SOF0, DHT,
// SOS with `entropy` bytes of scan data, EOI.
function jpeg({ width = 8, height = 8, components = 3, adobe = false, entropy = 4, eoi = true, precision = 8 } = {}) {
  const seg = (marker, body) => Buffer.concat([Buffer.from([0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  const parts = [Buffer.from([0xff, 0xd8])];
  if (adobe) parts.push(seg(0xee, Buffer.from([0x41, 0x64, 0x6f, 0x62, 0x65, 0, 100, 0, 0, 0, 0, 0])));
  const sof = [precision, height >> 8, height & 255, width >> 8, width & 255, components];
  for (let c = 1; c <= components; c++) sof.push(c, 0x11, 0);
  parts.push(seg(0xc0, Buffer.from(sof)));
  parts.push(seg(0xc4, Buffer.from([0x00, 1, ...Array(15).fill(0), 0])));
  const sos = [components];
  for (let c = 1; c <= components; c++) sos.push(c, 0);
  sos.push(0, 63, 0);
  parts.push(seg(0xda, Buffer.from(sos)));
  parts.push(Buffer.alloc(entropy, 0x2a));
  if (eoi) parts.push(Buffer.from([0xff, 0xd9]));
  return Buffer.concat(parts);
}

// Rows of a grey 4 x 4 PNG with sound headers, each row led by its filter byte.
const greyRows = (filter = 0, rows = 4) =>
  Buffer.concat(Array.from({ length: rows }, () => Buffer.from([filter, ...Array(12).fill(0x40)])));

// The file with one byte of its IDAT data changed, its checksum left as it was.
function withDamagedIdat(file) {
  const damaged = Buffer.from(file);
  const at = damaged.indexOf('IDAT') + 6;
  damaged[at] ^= 0xff;
  return damaged;
}

test('undrawable images are reported by name and take no space', async (t) => {
  const pixels = /its pixel data is damaged or cut short/;
  const refused = [
    { name: 'a truncated JPEG', data: jpeg({ eoi: false }) },
    { name: 'a JPEG whose frame claims 65535 x 65535', data: jpeg({ width: 65535, height: 65535 }) },
    { name: 'a 12-bit JPEG', data: jpeg({ precision: 12 }), reason: /of a kind PDF readers draw/ },
    { name: 'a PNG over the pixel limit', data: greyPng(20000, 20000, true) },
    { name: 'a CMYK JPEG in PDF/A', data: jpeg({ components: 4 }), options: { pdfA: true } },
    // Sound headers, pixels that do not decode.
    { name: 'a PNG whose image data is cut short', data: encodePng(4, 4, greyRows(0, 2)), reason: pixels },
    { name: 'a PNG with an unknown row filter', data: encodePng(4, 4, greyRows(7)), reason: pixels },
    { name: 'a PNG whose image data is damaged', data: withDamagedIdat(greyPng(4, 4)), reason: pixels },
    { name: 'a PNG with a bad filter byte in PDF/UA', data: encodePng(4, 4, greyRows(9)), options: { pdfUa: true }, reason: pixels },
  ];
  const html = '<div style="height: 10px; background: #000"></div><img src="pic" alt="Chart"><p>After</p>';
  for (const c of refused) {
    await t.test(c.name, () => {
      const { pdf, diagnostics } = render(html, { ...c.options, images: [{ name: 'pic', data: c.data }] });
      assert.equal(diagnostics.length, 1, JSON.stringify(diagnostics));
      assert.equal(diagnostics[0].code, 'UndrawableImage');
      assert.match(diagnostics[0].message, /"pic"/);
      if (c.reason) assert.match(diagnostics[0].message, c.reason);
      assert.doesNotMatch(pdf.toString('latin1'), /\/Subtype \/Image/);
      // Taking no space, the document is the one an image that is not there gives.
      const absent = render(html, { ...c.options, images: [{ name: 'other', data: greyPng(4, 4) }] });
      assert.deepEqual(pdf, absent.pdf);
    });
  }
});

test('a CMYK JPEG outside PDF/A is drawn as DeviceCMYK, inverted when Adobe wrote it', () => {
  for (const adobe of [false, true]) {
    const { pdf, diagnostics } = render('<img src="cmyk">', { images: [{ name: 'cmyk', data: jpeg({ components: 4, adobe }) }] });
    assert.deepEqual(diagnostics, []);
    const text = pdf.toString('latin1');
    assert.match(text, /\/ColorSpace \/DeviceCMYK/);
    assert.equal(/\/Decode \[1 0 1 0 1 0 1 0\]/.test(text), adobe, `adobe ${adobe}`);
  }
});


test('an image watermark that PDF/A cannot hold is reported and left out; elsewhere it is drawn', () => {
  const images = [{ name: 'mark', data: jpeg({ components: 4, adobe: true }) }];
  const archived = render('<p>Body</p>', { pdfA: true, images, watermark: { image: 'mark' } });
  assert.equal(archived.diagnostics.length, 1, JSON.stringify(archived.diagnostics));
  assert.equal(archived.diagnostics[0].code, 'UndrawableImage');
  assert.match(archived.diagnostics[0].message, /"mark"/);
  const text = archived.pdf.toString('latin1');
  assert.doesNotMatch(text, /\/Subtype \/Image|\/DeviceCMYK/);
  assert.match(text, /\/OutputIntents/);

  const plain = render('<p>Body</p>', { images, watermark: { image: 'mark' } });
  assert.deepEqual(plain.diagnostics, []);
  assert.match(plain.pdf.toString('latin1'), /\/ColorSpace \/DeviceCMYK/);

  // An RGB watermark stays in PDF/A, and a name that resolves to nothing is no finding.
  const rgb = render('<p>Body</p>', { pdfA: true, images: [{ name: 'mark', data: jpeg() }], watermark: { image: 'mark' } });
  assert.deepEqual(rgb.diagnostics, []);
  assert.match(rgb.pdf.toString('latin1'), /\/ColorSpace \/DeviceRGB/);
  assert.deepEqual(render('<p>Body</p>', { pdfA: true, watermark: { image: 'none' } }).diagnostics, []);

  // A watermark whose pixels do not decode is reported like an image of the body.
  const damaged = render('<p>Body</p>', { images: [{ name: 'mark', data: encodePng(4, 4, greyRows(7)) }], watermark: { image: 'mark' } });
  assert.deepEqual(damaged.diagnostics.map((d) => d.code), ['UndrawableImage']);
  assert.match(damaged.diagnostics[0].message, /"mark"/);
  assert.doesNotMatch(damaged.pdf.toString('latin1'), /\/Subtype \/Image/);
});
