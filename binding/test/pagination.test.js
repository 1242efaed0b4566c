'use strict';
// Page breaking as a reader sees it: every word of the source read back exactly once, no two
// words printed over each other, nothing outside the page body but the bands. Side-by-side
// content longer than a page, tall repeated table headers and dense footnotes are where words
// used to go missing or overprint; the generated corpus (bench/paginate/corpus.js) covers them
// with fixed seeds, and the documents below pin the shapes that first showed the faults.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { render } = require('../..');
const { decodeError } = require('./helpers');
const { corpus, readWords, findFaults, makeText, wordSource } = require('../../bench/paginate/corpus');

const hasPdftotext = spawnSync('pdftotext', ['-v']).status === 0;
const skip = hasPdftotext ? false : 'pdftotext is not installed';

const PX = 0.75;  // points per CSS pixel
const A4_BODY = { top: 20 / 25.4 * 72, bottom: 20 / 25.4 * 72, left: 20 / 25.4 * 72, right: 20 / 25.4 * 72 };
const bodyOf = (margin) => ({ top: margin * PX, bottom: margin * PX, left: margin * PX, right: margin * PX });

const wordsOf = (html) => html.replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean);
const codes = (diagnostics, code) => diagnostics.filter((d) => d.code === code);

// The built-in sheet gives table cells no padding, so the words of neighbouring cells touch
// and a reader joins them; the documents give cells a little room of their own.
const CELLS = 'td, th { padding: 0 3px }';

function check(template, css, body, expected = wordsOf(template)) {
  const result = render(template, { css });
  const words = readWords(result.pdf);
  return { result, words, faults: findFaults(words, expected, body) };
}

const long = makeText(wordSource('lw'), 900);

test('side-by-side content longer than a page keeps every word', { skip }, () => {
  const cases = [
    { name: 'table row with a cell longer than a page', html: `<table><tr><td>Label</td><td>${long}</td></tr></table><p>after</p>` },
    { name: 'sidebar flex layout', html: `<div style="display:flex"><nav style="width:120px">Menu</nav><main><p>${long}</p></main></div>` },
    { name: 'column flex container', html: `<div style="display:flex;flex-direction:column"><div>head</div><div>${long}</div></div>` },
    {
      name: 'three boxes side by side with borders',
      html: `<div style="display:flex">${[0, 1, 2].map((i) => `<div style="flex:1;border:1px solid red">${makeText(wordSource(`s${i}x`), 400)}</div>`).join('')}</div><p>end</p>`,
    },
  ];
  for (const c of cases) {
    const { result, faults } = check(c.html, CELLS, A4_BODY);
    assert.deepEqual(faults, [], c.name);
    assert.ok(result.pageCount >= 2, `${c.name}: ${result.pageCount} pages`);
    assert.deepEqual(codes(result.diagnostics, 'RegionOverflow'), [], c.name);
  }
});

test('a split table row shows the label on its first page and the rest in order', { skip }, () => {
  const { words } = check(`<table><tr><td>Label</td><td>${long}</td></tr></table><p>after</p>`, CELLS, A4_BODY);
  const label = words.find((w) => w.text === 'Label');
  const first = words.find((w) => w.text === long.split(' ')[0]);
  assert.equal(label.page, 0);
  assert.equal(first.page, 0);
  assert.ok(Math.abs(label.y0 - first.y0) < 1, 'the cells start side by side');
  const cell = words.filter((w) => w.text.startsWith('lw'));
  assert.deepEqual(cell.map((w) => w.text), long.split(' '), 'the long cell continues where it stopped');
  const last = cell[cell.length - 1];
  const after = words.find((w) => w.text === 'after');
  assert.equal(after.page, last.page);
  assert.ok(after.y0 >= last.y1 - 0.01, 'the paragraph after the table follows its last line');
});

test('rows below tall repeated header rows are never clipped', { skip }, () => {
  const next = wordSource('hr');
  const head = [next(), next(), next(), next(), next(), next()].join('<br>');
  let rows = '';
  for (let r = 0; r < 8; r++) {
    const lines = [];
    for (let i = 0; i < 6; i++) lines.push(next());
    rows += `<tr><td>${lines.join('<br>')}</td><td>${next()}</td></tr>`;
  }
  for (const headLines of [2, 6]) {
    const thead = head.split('<br>').slice(0, headLines).join('<br>');
    const html = `<table><thead><tr><th>${thead}</th><th>h</th></tr></thead><tbody>${rows}</tbody></table>`;
    const result = render(html, { css: `@page{size:400px 200px;margin:10px} body{font-size:16px} ${CELLS}` });
    const words = readWords(result.pdf);
    // Header words repeat on continuation pages; every body word appears exactly once.
    const body = wordsOf(rows);
    const seen = words.map((w) => w.text).filter((t) => body.includes(t));
    assert.deepEqual(seen.sort(), [...body].sort(), `${headLines} header lines`);
    assert.deepEqual(codes(result.diagnostics, 'RegionOverflow'), [], `${headLines} header lines`);
    const overlaps = findFaults(words, words.map((w) => w.text), bodyOf(10));
    assert.deepEqual(overlaps, [], `${headLines} header lines`);
  }
});

// A row that fits on an empty page but not below the repeated header would be split on the
// next page anyway; it is split where it starts instead, so no page holds only the header.
test('no page holds only the repeated header above a row split anyway', { skip }, () => {
  const next = wordSource('hq');
  const lines = (n) => Array.from({ length: n }, () => next()).join('<br>');
  // Below 13 header lines one line fits, fewer than the orphans count: the first page takes
  // one line as every continuation page does. (The cells' content stands at their top there:
  // a word centred in a tall cell would need more room than one line.)
  const cases = [
    [8, 10, true, ''],
    [13, 10, true, 'td { vertical-align: top }'],
    [6, 4, false, ''],
  ];
  for (const [headLines, rowLines, splits, align] of cases) {
    const head = lines(headLines);
    let rows = '';
    for (let r = 0; r < 6; r++) rows += `<tr><td>${lines(rowLines)}</td><td>${next()}</td></tr>`;
    const html = `<table><thead><tr><th>${head}</th><th>h</th></tr></thead><tbody>${rows}</tbody></table>`;
    const name = `${headLines} header lines, rows of ${rowLines}`;
    const result = render(html, { css: `@page{size:300px 300px;margin:10px} body{font-size:12px} ${CELLS} ${align}` });
    const words = readWords(result.pdf);
    const headWords = new Set([...wordsOf(head), 'h']);
    const body = wordsOf(rows);
    assert.deepEqual(findFaults(words, [...wordsOf(head), 'h', ...body], bodyOf(10), [...headWords]), [], name);
    assert.deepEqual(result.diagnostics, [], name);
    for (let page = 0; page < result.pageCount; page++) {
      const own = words.filter((w) => w.page === page && !headWords.has(w.text));
      assert.ok(own.length > 0, `${name}: page ${page + 1} holds only the header`);
    }
    // The first row starts on the first page, below the header, in every cell.
    assert.equal(words.find((w) => w.text === body[0]).page, 0, `${name}: the first row's first line`);
    // Rows that fit below the header are never split; the others are split on every page.
    const pagesOfRow = (first) => new Set(words.filter((w) => first.includes(w.text)).map((w) => w.page)).size;
    const firstRow = body.slice(0, rowLines + 1);
    assert.equal(pagesOfRow(firstRow) > 1, splits, `${name}: the first row's pages`);
  }
});

test('footnotes never print over the body, whatever their density', { skip }, () => {
  const next = wordSource('fn');
  let dense = '';
  const denseWords = [];
  for (let i = 0; i < 80; i++) {
    const text = makeText(next, 26);
    const note = makeText(next, 26);
    dense += `<p>${text}<t:footnote>${note}</t:footnote></p>`;
    denseWords.push(...text.split(' '), String(i + 1), ...note.split(' '));
  }
  let cited = '';
  const citedWords = [];
  for (let i = 0; i < 60; i++) {
    const text = makeText(next, 26);
    cited += `<p>${text}<t:footnote>Smith 2020, p. 4.</t:footnote></p>`;
    citedWords.push(...text.split(' '), String(i + 1), 'Smith', '2020,', 'p.', '4.');
  }
  for (const [name, html, expected] of [['two-line notes', dense, denseWords], ['one-line notes', cited, citedWords]]) {
    const { result, faults } = check(html, '', A4_BODY, expected);
    assert.deepEqual(faults, [], name);
    assert.deepEqual(result.diagnostics, [], name);
  }
});

// Past 2^18 px of flow a float position is a multiple of 1/32 px, where blocks of 18.2 px
// advance the flow by 18.1875 px. A body 49 such steps high is filled by the rounded steps
// while its 49th block still ends 1/80 px lower; cutting by differences of flow positions put
// it on the page anyway, clipped the page and reported content that was not there.
test('a flow longer than a float holds exactly is cut without a false clip', { skip }, () => {
  const words = Array.from({ length: 14800 }, wordSource('fl'));
  const html = words.map((w) => `<div class="e">${w}</div>`).join('');
  const css = '@page { size: 400px 931.1875px; margin: 20px } body { margin: 0 }'
    + ' .e { height: 18.2px; font-size: 10px; line-height: 12px }';
  const { result, faults } = check(html, css, bodyOf(20), words);
  assert.ok(result.pageCount > 300, `${result.pageCount} pages`);
  assert.deepEqual(codes(result.diagnostics, 'RegionOverflow'), []);
  assert.deepEqual(faults.slice(0, 10), [], `${faults.length} faults`);
});

test('findings are reported once per render', () => {
  const tall = '<div style="height:3000px"></div>';
  const cases = [
    { name: 'overflow with per-page note numbers', html: `<p>a<t:footnote footnote-reset="page">n</t:footnote></p>${tall}<p>b</p>`, code: 'RegionOverflow' },
    { name: 'overflow with running numbers', html: `<p>a<t:footnote>n</t:footnote></p>${tall}<p>b</p>`, code: 'RegionOverflow' },
    {
      name: 'missing glyph in a header on every page',
      html: `<t:running-header>Head \u{1F600}</t:running-header>${'<p style="break-after:page">x</p>'.repeat(3)}`,
      code: 'NotdefGlyph',
    },
    {
      name: 'header taller than its band on every page',
      html: `<t:running-header><div style="height:300px">H</div><div>I</div></t:running-header>${'<p style="break-after:page">x</p>'.repeat(3)}`,
      code: 'RegionOverflow',
    },
  ];
  for (const c of cases) {
    const result = render(c.html);
    assert.ok(result.pageCount >= 2, c.name);
    assert.equal(codes(result.diagnostics, c.code).length, 1, `${c.name}: ${JSON.stringify(result.diagnostics)}`);
  }
});

test('page sizes without area are refused', () => {
  for (const size of ['0px', '-100px 200px', '300px 0', '0 0 landscape']) {
    assert.throws(() => render('<p>x</p>', { css: `@page{size:${size}}` }), (err) => {
      const payload = decodeError(err);
      assert.equal(payload.code, 'Render');
      assert.match(payload.message, /^unusable @page size `/);
      return true;
    }, size);
  }
});

test('generated corpus: every word once, no overlaps, nothing outside the body', { skip }, () => {
  for (const doc of corpus()) {
    const result = render(doc.template, { css: doc.css });
    const margin = doc.css.includes('A4') ? A4_BODY : bodyOf(10);
    const faults = findFaults(readWords(result.pdf), doc.expected, margin, doc.repeated);
    assert.deepEqual(faults.slice(0, 10), [], `${doc.name}: ${faults.length} faults`);
    assert.deepEqual(codes(result.diagnostics, 'RegionOverflow'), [], doc.name);
  }
});
