#!/usr/bin/env node
'use strict';
// Renders small documents with this engine and with a headless browser's print to PDF and
// reports how far the words of the two files lie apart: for each word, the difference of its
// left edge, right edge and baseline, in CSS px. Both sides set the same caller font (Liberation
// Sans, from fonts-liberation2), the same page box and no default margins, so what differs is
// layout alone.
//
//   node scripts/compare-layout.js            prints one line per case, exits 1 past tolerance
//   node scripts/compare-layout.js --words    also lists every word that differs
//
// Word boxes are read with mutool's structured text: a word is a run of characters of one line
// between spaces (or gaps wider than a fifth of the font size, since a writer need not draw
// spaces); its box is the first glyph's origin to the last glyph's right edge, on the baseline.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const PX_PER_PT = 96 / 72;
const FONT_DIR = '/usr/share/fonts/truetype/liberation2';
const FACES = [
  { file: 'LiberationSans-Regular.ttf', weight: 400, italic: false },
  { file: 'LiberationSans-Bold.ttf', weight: 700, italic: false },
  { file: 'LiberationSans-Italic.ttf', weight: 400, italic: true },
  { file: 'LiberationSans-BoldItalic.ttf', weight: 700, italic: true },
];
const PAGE = { width: 480, height: 360 };
const TOLERANCE_PX = 1;

// What both renderers start from: the page box, no default margins, one font, and lines of a
// given height (the browser rounds a font's "normal" line height to whole pixels, which is not
// what is compared here). The engine styles the body's children, so nothing is set on body.
const BASE_CSS = `@page { size: ${PAGE.width}px ${PAGE.height}px; margin: 0 }
html, body, p, ul, ol, li, table, div { margin: 0; padding: 0 }
* { font-family: Cmp; line-height: 20px }
ul, ol { list-style: none }
table { border-spacing: 0; border-collapse: separate }
td, th { padding: 0 6px 0 0; text-align: left; vertical-align: top }
small { font-size: .8em }
b, strong, th { font-weight: bold }
.case { break-after: page }`;

// The documents compared, each on a page of its own: address blocks with line breaks, nested
// relative sizes, bold table headers, baseline-aligned flex rows. `css` is given the selector
// of the case's own page, so that its rules reach nothing else.
const CASES = [
  {
    name: 'line breaks inside an inline element',
    html: '<p>Ship to: <span>Jane Doe<br>12 High Street<br>Springfield</span></p>',
  },
  { name: 'line breaks inside bold text', html: '<p><b>Line one<br>Line two</b></p>' },
  {
    name: 'empty lines between breaks',
    html: '<p>Dear Sir,<br><br>Thank you for the letter.<br>Yours,<br><i>Jane</i></p>',
  },
  {
    name: 'nested small text',
    html: '<p>Body <small>small <small>smaller</small> small</small> body</p>',
  },
  {
    name: 'em inside em',
    css: (scope) => `${scope} * { line-height: normal }`,
    html: '<p style="font-size:2em">Two <span style="font-size:2em">Four</span></p>',
  },
  {
    name: 'nested lists with relative item sizes',
    css: (scope) => `${scope} li { font-size: .9em }`,
    html: '<ul><li>One<ul><li>Two<ul><li>Three</li></ul></li></ul></li></ul>',
  },
  {
    name: 'bold table headers',
    css: (scope) => `${scope} table { font-size: 13px }`,
    html:
      '<table><thead><tr><th>w86x</th><th>w87x</th></tr></thead>' +
      '<tbody><tr><td>w79x</td><td>w80x</td></tr></tbody></table>',
  },
  {
    name: 'flex row aligned on first baselines',
    html:
      '<div style="display:flex;align-items:baseline">' +
      '<div style="font-size:32px;line-height:40px;margin-right:10px">Big</div>' +
      '<div>small text<br>two lines</div></div>',
  },
];

// One document holding every case, each on a page of its own.
function document() {
  const css = CASES.map((c, i) => (c.css ? c.css(`#case${i}`) : '')).join('\n');
  const body = CASES.map((c, i) => `<div class="case" id="case${i}">${c.html}</div>`).join('\n');
  return { css: `${BASE_CSS}\n${css}`, html: body };
}

function tmpdir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-compare-'));
}

function browserPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

function mutoolAvailable() {
  return spawnSync('mutool', ['-v'], { encoding: 'utf8' }).status === 0;
}

// Why the comparison cannot run here, or null when it can.
function unavailableReason() {
  if (!browserPath()) return 'chromium is not installed (apt-get install chromium)';
  if (!mutoolAvailable()) return 'mutool is not installed (apt-get install mupdf-tools)';
  for (const f of FACES)
    if (!fs.existsSync(path.join(FONT_DIR, f.file))) return `${f.file} missing (apt-get install fonts-liberation2)`;
  return null;
}

function decodeEntities(s) {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&#x([0-9a-f]+);/gi, (_, h) => String.fromCodePoint(parseInt(h, 16)))
    .replace(/&amp;/g, '&');
}

function mutoolText(file, format) {
  const run = spawnSync('mutool', ['draw', '-q', '-F', format, '-o', '-', file], {
    encoding: 'utf8',
    maxBuffer: 256 * 1024 * 1024,
  });
  if (run.status !== 0) throw new Error(`mutool failed: ${run.stderr}`);
  return run.stdout;
}

// The words of every page of a PDF file, in reading order, with CSS px coordinates from the
// page's top-left corner: { page, text, x0, x1, baseline, size, font, weight, style }. The
// weight ("normal" or "bold") and style ("normal" or "italic") are what the reader finds in the
// embedded font program, whatever the font is called.
function wordBoxes(pdfBytes) {
  const dir = tmpdir();
  try {
    const file = path.join(dir, 'in.pdf');
    fs.writeFileSync(file, pdfBytes);
    const words = parseStext(mutoolText(file, 'stext'));
    addFaceStyles(words, JSON.parse(mutoolText(file, 'stext.json')));
    return words;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The JSON form lists one font per line piece, its box in whole points: each word takes the
// piece that holds it.
function addFaceStyles(words, json) {
  const pieces = [];
  json.pages.forEach((page, i) => {
    for (const block of page.blocks || [])
      for (const line of block.lines || [])
        pieces.push({
          page: i + 1,
          x0: line.bbox.x * PX_PER_PT,
          x1: (line.bbox.x + line.bbox.w) * PX_PER_PT,
          baseline: line.y * PX_PER_PT,
          text: line.text,
          font: line.font,
        });
  });
  for (const w of words) {
    const piece = pieces.find(
      (p) =>
        p.page === w.page &&
        Math.abs(p.baseline - w.baseline) < 3 &&
        p.x0 <= w.x0 + 3 &&
        w.x1 <= p.x1 + 3 &&
        p.text.includes(w.text),
    );
    w.weight = piece ? piece.font.weight : undefined;
    w.style = piece ? piece.font.style : undefined;
  }
}

function parseStext(xml) {
  const words = [];
  let page = 0;
  let font = '';
  let size = 0;
  let word = null;
  let last = null;
  const flush = () => {
    if (word) words.push(word);
    word = null;
  };
  const tokens = /<page\b|<line\b|<font name="([^"]*)" size="([^"]*)"|<char quad="([^"]*)" x="([^"]*)" y="([^"]*)"[^>]*? c="([^"]*)"/g;
  for (let m; (m = tokens.exec(xml)); ) {
    if (m[0] === '<page') {
      flush();
      page += 1;
      last = null;
    } else if (m[0] === '<line') {
      flush();
      last = null;
    } else if (m[1] !== undefined) {
      font = decodeEntities(m[1]);
      size = Number(m[2]);
    } else {
      const quad = m[3].split(/\s+/).map(Number);
      const x = Number(m[4]);
      const y = Number(m[5]);
      const right = Math.max(quad[2], quad[6]);
      const c = decodeEntities(m[6]);
      if (/^\s*$/.test(c)) {
        flush();
        last = null;
        continue;
      }
      // A writer need not draw spaces: a gap of a fifth of the smaller font size parts words,
      // which kerning never opens.
      const gap = last ? x - last.right : 0;
      if (word && (Math.abs(y - last.y) > 0.01 || gap > Math.min(size, last.size) / 5)) flush();
      if (!word) word = { page, text: '', x0: x * PX_PER_PT, x1: 0, baseline: y * PX_PER_PT, size: size * PX_PER_PT, font };
      word.text += c;
      word.x1 = right * PX_PER_PT;
      last = { right, y, size };
    }
  }
  flush();
  return words;
}

function html(doc) {
  return `<!doctype html><html><head><meta charset="utf-8"><style>${browserFontFaces()}
${doc.css}</style></head><body>${doc.html}</body></html>`;
}

function browserFontFaces() {
  return FACES.map(
    (f) =>
      `@font-face { font-family: Cmp; src: url(file://${FONT_DIR}/${f.file}); ` +
      `font-weight: ${f.weight}; font-style: ${f.italic ? 'italic' : 'normal'} }`,
  ).join('\n');
}

function renderBrowser(doc) {
  const dir = tmpdir();
  try {
    const page = path.join(dir, 'page.html');
    const out = path.join(dir, 'out.pdf');
    fs.writeFileSync(page, html(doc));
    const run = spawnSync(
      browserPath(),
      ['--headless', '--no-sandbox', '--disable-gpu', '--no-pdf-header-footer', `--print-to-pdf=${out}`, `file://${page}`],
      { encoding: 'utf8', timeout: 120000 },
    );
    if (!fs.existsSync(out)) throw new Error(`the browser wrote no PDF: ${run.stderr}`);
    return fs.readFileSync(out);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function renderEngine(doc) {
  const { render } = require('..');
  const fonts = FACES.map((f) => ({
    data: fs.readFileSync(path.join(FONT_DIR, f.file)),
    family: 'Cmp',
    weight: f.weight,
    italic: f.italic,
  }));
  return render(doc.html, { css: doc.css, fonts }).pdf;
}

// Word-by-word differences of every case; words are paired in reading order per page and must
// read the same.
function compareAll() {
  const doc = document();
  const ours = wordBoxes(renderEngine(doc));
  const theirs = wordBoxes(renderBrowser(doc));
  return CASES.map((c, i) => {
    const a = ours.filter((w) => w.page === i + 1);
    const b = theirs.filter((w) => w.page === i + 1);
    const result = { name: c.name, words: [], worst: 0, mismatch: null };
    const textA = a.map((w) => w.text).join(' ');
    const textB = b.map((w) => w.text).join(' ');
    if (textA !== textB) {
      result.mismatch = `words differ:\n  engine:  ${textA}\n  browser: ${textB}`;
      result.worst = Infinity;
      return result;
    }
    a.forEach((w, k) => {
      const t = b[k];
      const d = { text: w.text, dx0: w.x0 - t.x0, dx1: w.x1 - t.x1, dy: w.baseline - t.baseline, dsize: w.size - t.size };
      d.worst = Math.max(Math.abs(d.dx0), Math.abs(d.dx1), Math.abs(d.dy), Math.abs(d.dsize));
      result.worst = Math.max(result.worst, d.worst);
      result.words.push(d);
    });
    return result;
  });
}

function main() {
  const reason = unavailableReason();
  if (reason) {
    console.log(`skipped: ${reason}`);
    return 0;
  }
  const listWords = process.argv.includes('--words');
  let failed = 0;
  for (const r of compareAll()) {
    const ok = r.worst <= TOLERANCE_PX;
    if (!ok) failed += 1;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${r.worst === Infinity ? '-' : r.worst.toFixed(2)} px  ${r.name}`);
    if (r.mismatch) console.log(`  ${r.mismatch}`);
    if (listWords || !ok)
      for (const d of r.words)
        if (d.worst > 0.01)
          console.log(
            `    ${d.text.padEnd(16)} left ${d.dx0.toFixed(2)}  right ${d.dx1.toFixed(2)}  ` +
              `baseline ${d.dy.toFixed(2)}  size ${d.dsize.toFixed(2)}`,
          );
  }
  console.log(failed ? `${failed} of ${CASES.length} cases differ by more than ${TOLERANCE_PX} px` : 'all cases agree');
  return failed ? 1 : 0;
}

module.exports = { TOLERANCE_PX, wordBoxes, compareAll, unavailableReason };

if (require.main === module) process.exitCode = main();
