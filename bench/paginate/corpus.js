'use strict';
// A generated corpus of documents that stress page breaking: tables with cells longer than a
// page, sidebar and column flex layouts, tall repeated table headers, footnotes from sparse to
// one per line, on small and A4 pages. Every word of a document is distinct, so reading the
// PDF back shows at once a word that was lost, printed twice or printed over another.
//
// Used by the corpus test (binding/test) and by bench/paginate/corpus_bench.js.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

// Deterministic pseudo-random numbers, so a seed names one document for good.
function rng(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

// Distinct words: letters only, so no reader splits or joins them differently.
function wordSource(prefix) {
  let n = 0;
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  return () => {
    let k = n++;
    let s = '';
    do {
      s += letters[k % 26];
      k = Math.floor(k / 26);
    } while (k > 0);
    return `${prefix}${s}`;
  };
}

function makeText(next, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(next());
  return out.join(' ');
}

const SMALL_PAGE = '@page { size: 400px 300px; margin: 10px }';
const A4_PAGE = '@page { size: A4; margin: 20mm }';

// Each builder gets a random source and a word source and returns { html, css }.
const builders = {
  tableLongCell(rand, next) {
    let rows = '';
    const n = 1 + Math.floor(rand() * 4);
    for (let r = 0; r < n; r++) {
      rows += `<tr><td>${next()}</td><td>${makeText(next, 50 + Math.floor(rand() * 500))}</td></tr>`;
    }
    return { html: `<table>${rows}</table><p>${next()}</p>` };
  },
  tableHeader(rand, next) {
    const headLines = 1 + Math.floor(rand() * 4);
    const head = [];
    for (let i = 0; i < headLines; i++) head.push(next());
    let rows = '';
    const n = 5 + Math.floor(rand() * 20);
    for (let r = 0; r < n; r++) {
      const lines = [];
      const count = 1 + Math.floor(rand() * 7);
      for (let i = 0; i < count; i++) lines.push(next());
      rows += `<tr><td>${lines.join('<br>')}</td><td>${makeText(next, 1 + Math.floor(rand() * 30))}</td></tr>`;
    }
    const corner = next();
    return {
      html: `<table><thead><tr><th>${head.join('<br>')}</th><th>${corner}</th></tr></thead><tbody>${rows}</tbody></table>`,
      repeated: [...head, corner],
    };
  },
  sidebar(rand, next) {
    const nav = makeText(next, 1 + Math.floor(rand() * 40));
    let main = '';
    const paras = 1 + Math.floor(rand() * 4);
    for (let i = 0; i < paras; i++) main += `<p>${makeText(next, 20 + Math.floor(rand() * 300))}</p>`;
    return { html: `<div style="display:flex"><nav style="width:120px">${nav}</nav><main>${main}</main></div><p>${next()}</p>` };
  },
  columnFlex(rand, next) {
    let items = '';
    const n = 2 + Math.floor(rand() * 6);
    for (let i = 0; i < n; i++) items += `<div>${makeText(next, 1 + Math.floor(rand() * 200))}</div>`;
    return { html: `<div style="display:flex;flex-direction:column">${items}</div>` };
  },
  sideBySide(rand, next) {
    let cells = '';
    const n = 2 + Math.floor(rand() * 2);
    for (let i = 0; i < n; i++) {
      cells += `<div style="flex:1;border:1px solid #888;padding:2px">${makeText(next, 10 + Math.floor(rand() * 250))}</div>`;
    }
    return { html: `<p>${next()}</p><div style="display:flex">${cells}</div><p>${next()}</p>` };
  },
  footnotes(rand, next, density) {
    let html = '';
    const paras = 10 + Math.floor(rand() * 40);
    for (let i = 0; i < paras; i++) {
      const words = 5 + Math.floor(rand() * 40);
      let p = '';
      for (let w = 0; w < words; w++) {
        p += `${next()} `;
        if (rand() < density) p += `<t:footnote>${makeText(next, 1 + Math.floor(rand() * 30))}</t:footnote> `;
      }
      html += `<p>${p}</p>`;
    }
    return { html };
  },
};

// The corpus: a table of cases, each a builder, a page and a few fixed seeds.
const CASES = [
  { name: 'table with long cells, small page', build: 'tableLongCell', page: SMALL_PAGE, seeds: [1, 2, 3] },
  { name: 'table with long cells, A4', build: 'tableLongCell', page: A4_PAGE, seeds: [4, 5] },
  { name: 'tall repeated header, small page', build: 'tableHeader', page: '@page { size: 400px 200px; margin: 10px }', seeds: [6, 7, 8] },
  { name: 'sidebar, small page', build: 'sidebar', page: SMALL_PAGE, seeds: [9, 10] },
  { name: 'sidebar, A4', build: 'sidebar', page: A4_PAGE, seeds: [11] },
  { name: 'column flex, small page', build: 'columnFlex', page: SMALL_PAGE, seeds: [12, 13] },
  { name: 'boxes side by side, small page', build: 'sideBySide', page: SMALL_PAGE, seeds: [14, 15] },
  { name: 'sparse footnotes, A4', build: 'footnotes', page: A4_PAGE, density: 0.01, seeds: [16, 17] },
  { name: 'dense footnotes, A4', build: 'footnotes', page: A4_PAGE, density: 0.2, seeds: [18, 19] },
  { name: 'a footnote per line, small page', build: 'footnotes', page: SMALL_PAGE, density: 0.15, seeds: [20, 21] },
  { name: 'footnotes in a table, small page', build: 'tableLongCell', page: SMALL_PAGE, notes: true, seeds: [22] },
];

// One document of the corpus: template, css, the words it must show (`expected`) and those
// that may show more than once (`repeated`: header rows repeated on every page of a table).
function generate(spec, seed) {
  const rand = rng(seed * 7919 + 17);
  const next = wordSource(`w${seed}q`);
  let { html, repeated = [] } = builders[spec.build](rand, next, spec.density);
  if (spec.notes) {
    html += '<p>';
    for (let i = 0; i < 12; i++) html += `${next()}<t:footnote>${makeText(next, 3 + Math.floor(rand() * 15))}</t:footnote> `;
    html += '</p>';
  }
  // A note's text is read back after its label, a number counted over the document.
  const notes = (html.match(/<t:footnote>/g) || []).length;
  const expected = html.replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean);
  for (let i = 1; i <= notes; i++) expected.push(String(i));
  // Cells get a little padding: without it the words of neighbouring cells touch and a reader
  // joins them.
  return {
    template: html,
    css: `${spec.page} body { font-size: 12px } td, th { padding: 0 3px }`,
    expected,
    repeated,
  };
}

// Every document of the corpus, in table order.
function corpus() {
  const out = [];
  for (const spec of CASES) {
    for (const seed of spec.seeds) out.push({ name: `${spec.name} #${seed}`, ...generate(spec, seed) });
  }
  return out;
}

// ---- reading a PDF back ------------------------------------------------------------------------

function withPdf(pdf, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-corpus-'));
  const file = path.join(dir, 'doc.pdf');
  fs.writeFileSync(file, pdf);
  try {
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function decodeEntities(s) {
  return s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
}

// Every word pdftotext finds, with its page, box and the page's media size (points).
function readWords(pdf) {
  return withPdf(pdf, (file) => {
    const r = spawnSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 });
    if (r.status !== 0) throw new Error(`pdftotext failed: ${r.stderr}`);
    const words = [];
    let page = -1;
    let size = null;
    for (const line of r.stdout.split('\n')) {
      const p = line.match(/<page width="([\d.]+)" height="([\d.]+)">/);
      if (p) {
        page++;
        size = { width: Number(p[1]), height: Number(p[2]) };
        continue;
      }
      const w = line.match(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)<\/word>/);
      if (w) {
        words.push({ page, size, x0: +w[1], y0: +w[2], x1: +w[3], y1: +w[4], text: decodeEntities(w[5]) });
      }
    }
    return words;
  });
}

// What is wrong with a rendered document, as a list of readable findings (empty: sound).
// `body` is the page body in points: { top, bottom, left, right } from the page edges; words in
// `repeated` must show at least once.
function findFaults(words, expected, body, repeated = []) {
  const again = new Set(repeated);
  const faults = [];
  const seen = new Map();
  for (const w of words) seen.set(w.text, (seen.get(w.text) || 0) + 1);
  const wanted = new Map();
  for (const w of expected) wanted.set(w, (wanted.get(w) || 0) + 1);
  for (const [w, n] of wanted) {
    const got = seen.get(w) || 0;
    if (got !== n && !(again.has(w) && got >= n)) faults.push(`word "${w}" read ${got} times, written ${n}`);
  }
  for (const [w] of seen) if (!wanted.has(w)) faults.push(`unexpected word "${w}"`);
  // Overlapping boxes: sweep each page by x.
  const byPage = new Map();
  for (const w of words) {
    if (!byPage.has(w.page)) byPage.set(w.page, []);
    byPage.get(w.page).push(w);
  }
  const slack = 0.5;
  for (const [page, list] of byPage) {
    list.sort((a, b) => a.y0 - b.y0);
    for (let i = 0; i < list.length; i++) {
      const a = list[i];
      for (let j = i + 1; j < list.length && list[j].y0 < a.y1 - slack; j++) {
        const b = list[j];
        if (b.x0 < a.x1 - slack && a.x0 < b.x1 - slack && b.y0 < a.y1 - slack) {
          faults.push(`page ${page + 1}: "${a.text}" and "${b.text}" overlap`);
        }
      }
      if (body) {
        const { size } = a;
        const outside = a.y0 < body.top - 1 || a.y1 > size.height - body.bottom + 1 ||
          a.x0 < body.left - 1 || a.x1 > size.width - body.right + 1;
        if (outside) faults.push(`page ${page + 1}: "${a.text}" outside the body`);
      }
    }
  }
  return faults;
}

module.exports = { CASES, generate, corpus, readWords, findFaults, makeText, wordSource };
