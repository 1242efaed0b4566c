'use strict';
// Content set side by side (flex items, table cells) on pages too narrow for it is never lost:
// every word of the source reads back exactly once through two extractors, no two words print
// over each other, and whatever is drawn past the page's right edge is reported.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { render } = require('../..');
const { png } = require('./helpers');
const compare = require('../../scripts/compare-layout');

const tools =
  spawnSync('mutool', ['-v']).status === 0 && spawnSync('pdftotext', ['-v']).status === 0
    ? false
    : 'mutool or pdftotext missing; run scripts/bootstrap.sh';

const A4_WIDTH = 794;
const A5_WIDTH = 559;
const PIC = png(900, 200);
const wordList = (prefix, n) => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}`);
const words60 = wordList('word', 60).join(' ');

function pdftotextWords(pdf) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-side-'));
  try {
    const file = path.join(dir, 'in.pdf');
    fs.writeFileSync(file, pdf);
    const run = spawnSync('pdftotext', ['-q', '-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return run.stdout.split(/\s+/).filter(Boolean);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const counts = (list) => {
  const m = new Map();
  for (const w of list) m.set(w, (m.get(w) || 0) + 1);
  return m;
};

// Two word boxes print over each other when they share a line's height and some width.
function overlapping(list) {
  const found = [];
  for (let i = 0; i < list.length; i++)
    for (let j = i + 1; j < list.length; j++) {
      const a = list[i];
      const b = list[j];
      if (a.page !== b.page) continue;
      const sameLine = Math.abs(a.baseline - b.baseline) < 0.8 * Math.min(a.size, b.size);
      const shared = Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);
      if (sameLine && shared > 0.5) found.push(`"${a.text}" and "${b.text}"`);
    }
  return found;
}

// A word cut across lines reads back as its pieces, which follow each other in drawing order:
// each run of pieces that spells a word of `want` is joined back into it.
function joinPieces(list, want) {
  const words = [...want.keys()];
  const out = [];
  for (let i = 0; i < list.length; i++) {
    let word = list[i];
    let j = i;
    while (!want.has(word) && j + 1 < list.length && words.some((w) => w.startsWith(word + list[j + 1])))
      word += list[++j];
    if (want.has(word)) i = j;
    else word = list[i];
    out.push(word);
  }
  return out;
}

// The direction marks pdftotext adds around right-to-left text are not the document's.

const letters = (list) => counts([...list.join('').replace(/[\u200e\u200f\u202a-\u202e]/g, '')]);

// Renders `html` and checks that every word of `expected` comes back once in both readers,
// that no words overlap, and that words past the right edge go with a PastPageEdge report.
// With `offPage` true, the layout asks for content past the page: it must be reported, and
// what does come back still comes back once; with 'maybe', that holds only when it reported.
// With `cut` true, words may be cut across lines: mutool gives their pieces in drawing order
// and must spell every word once; pdftotext, which reads a table's rows across its columns,
// must give every letter once. `reports` are the other diagnostics the render must give.
function checkKept(name, html, { css = '', pageWidth = A4_WIDTH, expected, offPage = false, cut = false, reports = [] }) {
  const result = render(html, { css, images: [{ name: 'pic', data: PIC }] });
  const others = result.diagnostics.filter((d) => d.code !== 'PastPageEdge').map((d) => `${d.code}: ${d.message}`);
  assert.deepEqual(others, reports, `${name}: diagnostics`);
  const codes = result.diagnostics.filter((d) => d.code === 'PastPageEdge').map((d) => d.code);
  const boxes = compare.wordBoxes(result.pdf);
  const past = boxes.filter((w) => w.x1 > pageWidth + 0.5);
  if (past.length || offPage === true) assert.ok(codes.length > 0, `${name}: content past the edge unreported`);
  // Words may be missing only where the page cut them off, and that was reported.
  const lenient = offPage && codes.length > 0;
  assert.deepEqual(overlapping(boxes), [], `${name}: words print over each other`);
  const want = counts(expected);
  const mutoolWords = boxes.map((w) => w.text);
  const readers = [['mutool', counts(cut ? joinPieces(mutoolWords, want) : mutoolWords)]];
  if (cut) assert.deepEqual(letters(pdftotextWords(result.pdf)), letters(expected), `${name}: letters through pdftotext`);
  else readers.push(['pdftotext', counts(pdftotextWords(result.pdf))]);
  for (const [reader, got] of readers) {
    for (const [w, n] of want) {
      const seen = got.get(w) || 0;
      if (lenient) assert.ok(seen <= n, `${name}: "${w}" ${seen} times through ${reader}`);
      else assert.equal(seen, n, `${name}: "${w}" through ${reader}`);
    }
    // A word the page's edge cuts reads back as its visible part.
    if (!lenient) for (const w of got.keys()) assert.ok(want.has(w), `${name}: "${w}" through ${reader} is not in the source`);
  }
  return { boxes, diagnostics: result.diagnostics.filter((d) => d.code === 'PastPageEdge') };
}

const item = (style, inner) => `<div style="${style}">${inner}</div>`;
const row = (...items) => `<div style="display:flex">${items.join('')}</div>`;
const half = 'flex-grow:1;flex-basis:0';
const sourceWords = (...texts) => texts.join(' ').split(/\s+/).filter(Boolean);

test('text beside an image or a wide flex item keeps every word', { skip: tools }, () => {
  const text = item(half, `<p>${words60}</p>`);
  const beside = item('', `<p>${words60}</p>`);
  const cases = [
    { name: 'image width 100%', html: row(item(half, '<img src="pic" style="width:100%">'), text) },
    { name: 'image width 50%', html: row(item(half, '<img src="pic" style="width:50%">'), text) },
    { name: 'image max-width 100%', html: row(item(half, '<img src="pic" style="max-width:100%">'), text) },
    { name: 'image of fixed width', html: row(item(half, '<img src="pic" style="width:300px">'), text) },
    { name: 'image in a grow item', html: row(item('flex-grow:1', '<img src="pic" style="width:100%">'), text) },
    {
      // An item of basis 0 that may not grow gets no room: its image is drawn with no size.
      name: 'image in a basis-0 item',
      html: row(item('flex-basis:0', '<img src="pic" style="width:100%">'), text),
      reports: ['UndrawableImage: image "pic" got no room: the box holding it is 0 px wide'],
    },
    { name: 'image in a table cell', html: `<table><tr><td><img src="pic" style="width:100%"></td><td>${words60}</td></tr></table>` },
    { name: 'item of 900px', html: row(item('width:900px', 'Wide'), beside), words: ['Wide'] },
    { name: 'item of 700px', html: row(item('width:700px', 'Wide'), beside), words: ['Wide'] },
    { name: 'item of 900px with flex-shrink 0', html: row(item('width:900px;flex-shrink:0', 'Wide'), beside), words: ['Wide'] },
    {
      // Nothing narrower than 900 px holds this item's content: the text beside it is pushed
      // off the page, and that is reported.
      name: 'item holding a 900px box',
      html: row(item('', '<div style="width:900px">Wide</div>'), beside),
      words: ['Wide'],
      offPage: true,
    },
  ];
  for (const c of cases) {
    const { diagnostics } = checkKept(c.name, c.html, {
      expected: [...(c.words || []), ...words60.split(' ')],
      offPage: c.offPage,
      reports: c.reports,
    });
    if (!c.offPage) assert.deepEqual(diagnostics, [], c.name);
    // The text pushed off the page is named by its start.
    else assert.match(diagnostics[0].message, /^"word1" runs \d+ px past the right edge of the page body$/, c.name);
  }
});

test('an image in percent takes its share of the row and keeps its shape', { skip: tools }, () => {
  const result = render(row(item(half, '<img src="pic" style="width:100%">'), item(half, '<p>text</p>')), {
    css: '@page { size: 420px 400px; margin: 10px }',
    images: [{ name: 'pic', data: PIC }],
  });
  assert.deepEqual(result.diagnostics, []);
  const text = compare.wordBoxes(result.pdf).find((w) => w.text === 'text');
  // Half of the 400 px body each: the image 200 px wide, the text beside it.
  assert.ok(Math.abs(text.x0 - 210) < 1, `the text starts at ${text.x0}`);
});

test('a sidebar of long list items beside a main column keeps every word', { skip: tools }, () => {
  const items = wordList('entry', 12).map((w, i) => `<li>${w} ${'supercalifragilistic'.slice(0, 8 + (i % 10))} item</li>`);
  const main = wordList('main', 80).join(' ');
  const sidebar = (width) => row(item(`width:${width}`, `<ul>${items.join('')}</ul>`), item('flex-grow:1', `<p>${main}</p>`));
  const expected = sourceWords(items.join(' ').replace(/<[^>]+>/g, ' '), main);
  for (const [name, css, pageWidth] of [
    ['A4, 30% sidebar', '', A4_WIDTH],
    ['A5, 30% sidebar', '@page { size: A5 }', A5_WIDTH],
    ['A5, 15% sidebar', '@page { size: A5 }', A5_WIDTH],
  ]) {
    const { diagnostics } = checkKept(name, sidebar(name.includes('15%') ? '15%' : '30%'), { css, pageWidth, expected });
    assert.deepEqual(diagnostics, [], name);
  }
});

test('text written directly in a flex container or a table reads back as typed', { skip: tools }, () => {
  const cases = [
    { html: '<div style="display:flex"><b>Total:</b> 120.00 EUR</div>', text: 'Total: 120.00 EUR' },
    { html: '<div style="display:flex">Only text</div>', text: 'Only text' },
        // Items stand side by side with no gap of their own, as in CSS; the container's gap parts them.
    { html: '<div style="display:flex;gap:8px"><div>Left</div> middle <div>Right</div></div>', text: 'Left middle Right' },
    {
      html: '<div style="display:table">Caption <div style="display:table-row"><div style="display:table-cell">Cell</div></div></div>',
      text: 'Caption Cell',
    },
    { html: '<div style="display:table"><div style="display:table-row">Row text</div></div>', text: 'Row text' },
    {
      html: '<div style="display:table"><div style="display:table-row"><b>Total:</b> 120.00 EUR</div></div>',
      text: 'Total: 120.00 EUR',
    },
    {
      // A group's text between rows, and a paragraph there, are rows of their own.
      html: '<div style="display:table"><div><div style="display:table-row"><div style="display:table-cell">First</div></div>between<p>para</p></div></div>',
      text: 'First between para',
    },
    {
      // Text before, between and after the rows stands where it was written.
      html: '<div style="display:table">y1z <div style="display:table-row"><div style="display:table-cell">r1z</div></div> between <div style="display:table-row"><div style="display:table-cell">r2z</div></div> closing</div>',
      text: 'y1z r1z between r2z closing',
    },
    {
      // Cells written without a row share one row, in their place among the rows.
      html: '<div style="display:table"><div style="display:table-row"><div style="display:table-cell">r1z</div></div><div style="display:table-cell;padding-right:4px">c1z</div><div style="display:table-cell;padding-right:4px">c2z</div> after</div>',
      text: 'r1z c1z c2z after',
    },
  ];
  for (const c of cases) {
    const result = render(c.html);
    assert.deepEqual(result.diagnostics, [], c.html);
    assert.equal(pdftotextWords(result.pdf).join(' '), c.text, c.html);
    checkKept(c.html, c.html, { expected: c.text.split(' ') });
  }
});

test('tables on narrow pages never print words over each other', { skip: tools }, () => {
  const header = (n) => Array.from({ length: n }, (_, i) => `<th>Column ${i + 1}</th>`).join('');
  const cells = (n) => Array.from({ length: n }, (_, i) => `<td>Value${i + 1} of row</td>`).join('');
  for (const columns of [3, 4, 5, 6])
    for (const pageWidth of [240, 300, 360, 420]) {
      const html = `<table><tr>${header(columns)}</tr><tr>${cells(columns)}</tr></table>`;
      const css = `@page { size: ${pageWidth}px 300px; margin: 26px } td, th { padding: 3px }`;
      const expected = sourceWords(html.replace(/<[^>]+>/g, ' '));
      // Columns keep their longest words while the table then stays on the page (reaching into
      // its margin, which is reported); where it would run past the page's edge, the table
      // keeps to the body and its longest words are cut.
      const name = `${columns} columns on ${pageWidth} px`;
      const { boxes } = checkKept(name, html, { css, pageWidth, expected, offPage: 'maybe', cut: true });
      assert.deepEqual(boxes.filter((w) => w.x1 > pageWidth + 0.5).map((w) => w.text), [], `${name}: words past the page`);
    }
});

test('table columns too narrow for their words cut them rather than lose them past the page', { skip: tools }, () => {
  const long = 'Pneumonoultramicroscopic';
  const cases = [
    { name: 'one long word beside short ones', cells: ['Id', long, 'Qty'], pageWidth: 240 },
    { name: 'long words in every column', cells: [long, `${long}s`, `Extra${long}`], pageWidth: 300 },
    { name: 'a long word among short ones in its cell', cells: ['Id', `see ${long} here`], pageWidth: 200 },
    // Narrow columns still hold a whole letter each, so no letters print over each other.
    { name: 'eight columns of long words', cells: wordList('Wonderfully', 8), pageWidth: 240 },
    { name: 'a right-to-left word', cells: ['Id', '\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DB\u05DC\u05DE\u05E0\u05E1\u05E2\u05E4\u05E6\u05E7\u05E8\u05E9\u05EA'], pageWidth: 160 },
  ];
  for (const c of cases) {
    const html = `<table><tr>${c.cells.map((t) => `<td>${t}</td>`).join('')}</tr></table>`;
    const css = `@page { size: ${c.pageWidth}px 600px; margin: 20px } td { padding: 2px }`;
    const { boxes, diagnostics } = checkKept(c.name, html, {
      css,
      pageWidth: c.pageWidth,
      expected: sourceWords(c.cells.join(' ')),
      cut: true,
    });
    // Cut to the body, the table leaves nothing in the margin to report.
    assert.deepEqual(diagnostics, [], c.name);
    assert.ok(boxes.every((w) => w.x1 <= c.pageWidth - 20 + 0.5), `${c.name}: words past the body`);
  }
});

test('asides in percent, nested rows and tables in rows leave room for their neighbours', { skip: tools }, () => {
  const aside = (style) =>
    row(`<aside style="${style}"><p>${wordList('side', 40).join(' ')}</p></aside>`,
      `<main style="flex-grow:1"><p>${wordList('main', 60).join(' ')}</p></main>`);
  const tableItem = item('', `<table><tr>${['t', 'u', 'v'].map((p) => `<td>${wordList(p, 3).map((w) => `${w}Pneumonoultra`).join(' ')}</td>`).join('')}</tr></table>`);
  const page400 = '@page { size: 400px 800px; margin: 20px }';
  const cases = [
    // The aside keeps 30% of the 643 px body whatever its shrink factor; the main column starts there.
    { name: 'aside of width 30% that may not shrink', html: aside('width:30%;flex-shrink:0'), mainAt: 76 + 193 },
    { name: 'aside of max-width 30% that may not shrink', html: aside('max-width:30%;flex-shrink:0'), mainAt: 76 + 193 },
    { name: 'aside of basis 30% that may not shrink', html: aside('flex-basis:30%;flex-shrink:0'), mainAt: 76 + 193 },
    { name: 'aside of max-width 200px that may not shrink', html: aside('max-width:200px;flex-shrink:0'), mainAt: 76 + 200 },
    {
      name: 'a 900px item in a nested row',
      html: row(item('flex-grow:1', wordList('left', 10).join(' ')),
        `<div style="display:flex;flex-grow:1">${item('width:900px', wordList('wide', 30).join(' '))}${item('', wordList('next', 20).join(' '))}</div>`),
    },
    {
      name: 'a table in a flex item on a 400px page',
      html: row(tableItem, item('', wordList('beside', 30).join(' '))),
      css: page400,
      pageWidth: 400,
      cut: true,
    },
    {
      name: 'a table in a nested row on a 400px page',
      html: row(item('', 'Label'), `<div style="display:flex">${tableItem}${item('', wordList('beside', 30).join(' '))}</div>`),
      css: page400,
      pageWidth: 400,
      cut: true,
    },
  ];
  for (const c of cases) {
    const expected = sourceWords(c.html.replace(/<[^>]+>/g, ' '));
    const { boxes, diagnostics } = checkKept(c.name, c.html, { css: c.css, pageWidth: c.pageWidth, expected, cut: c.cut });
    assert.deepEqual(diagnostics, [], c.name);
    if (c.mainAt) {
      const main1 = boxes.find((w) => w.text === 'main1');
      assert.ok(Math.abs(main1.x0 - c.mainAt) < 2, `${c.name}: the main column starts at ${main1.x0}`);
    }
  }
});

test('each box whose words run past the page is named once', { skip: tools }, () => {
  // A box of 900px never narrows, so the two items beside it are pushed off the page.
  const html = row(item('', '<div style="width:900px">Wide</div>'), item('', `<p>${wordList('b', 20).join(' ')}</p>`),
    item('', `<p>${wordList('c', 20).join(' ')}</p>`));
  const { diagnostics } = checkKept('two neighbours past the page', html, {
    expected: sourceWords('Wide', wordList('b', 20).join(' '), wordList('c', 20).join(' ')),
    offPage: true,
  });
  assert.deepEqual(diagnostics.map((d) => d.message.replace(/ runs .*/, '')), ['"b1"', '"c1"']);
});

test('a cell whose width is narrower than its longest word widens its column', { skip: tools }, () => {
  const long = 'c1zABCDEFGH c2zABCDEFGH c3zABCDEFGH';
  const text = wordList('w', 30).join(' ');
  const table = (tableStyle, cellStyle) =>
    `<table style="${tableStyle}"><tr><td style="${cellStyle}">${long}</td><td>${text}</td></tr></table>`;
  const cases = [
    { name: 'table of width 100%', html: table('width:100%', 'width:40px') },
    { name: 'table without a width', html: table('', 'width:40px') },
    { name: 'cell width in em', html: table('', 'width:2em') },
    { name: 'cell width beside a wide cell', html: table('width:100%', 'width:40px;padding:0 8px') },
    { name: 'fixed layout', html: table('width:100%;table-layout:fixed', 'width:40px') },
    // Even the longest words would pass the page's edge: the columns keep to the body and the
    // long words are cut, as in any cell.
    { name: 'narrow page', html: table('width:100%', 'width:40px'), pageWidth: 160, cut: true },
    { name: 'narrow page, fixed layout', html: table('width:100%;table-layout:fixed', 'width:40px'), pageWidth: 160, cut: true },
  ];
  for (const c of cases) {
    const pageWidth = c.pageWidth || A4_WIDTH;
    const css = `@page { size: ${pageWidth}px 800px; margin: 10px } td { padding: 0 3px }`;
    const { boxes, diagnostics } = checkKept(c.name, c.html, { css, pageWidth, expected: sourceWords(long, text), cut: c.cut });
    assert.deepEqual(diagnostics, [], c.name);
    if (!c.cut) {
      // The column is as wide as its longest word: the words beside it start to its right.
      const widest = Math.max(...boxes.filter((w) => w.text.startsWith('c')).map((w) => w.x1));
      const beside = Math.min(...boxes.filter((w) => /^w\d/.test(w.text)).map((w) => w.x0));
      assert.ok(beside > widest, `${c.name}: the text beside starts at ${beside}, the long words end at ${widest}`);
    }
  }
});
