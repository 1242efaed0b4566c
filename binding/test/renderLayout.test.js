'use strict';
// Layout as a reader of the written file sees it: where words stand, on which lines and pages,
// at which sizes and in which faces. Files are read back with mutool (word boxes and font
// names) and pdftotext (the text).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { render } = require('../..');
const { pageTexts } = require('./helpers');
const compare = require('../../scripts/compare-layout');

const tools =
  spawnSync('mutool', ['-v']).status === 0 && spawnSync('pdftotext', ['-v']).status === 0
    ? false
    : 'mutool or pdftotext missing; run scripts/bootstrap.sh';

const PAGE = '@page { size: 400px 300px; margin: 0 } p, ul, li, div, table { margin: 0; padding: 0 }';

function words(html, css = '') {
  const result = render(html, { css: `${PAGE}\n${css}` });
  assert.deepEqual(result.diagnostics, []);
  return { words: compare.wordBoxes(result.pdf), pdf: result.pdf };
}

function find(list, text, nth = 0) {
  const found = list.filter((w) => w.text === text);
  assert.ok(found.length > nth, `no word "${text}" (#${nth}) in ${list.map((w) => w.text).join(' ')}`);
  return found[nth];
}

// Baselines of the lines, top to bottom, and the words of each.
function lines(list) {
  const out = [];
  for (const w of list) {
    const line = out.find((l) => l.page === w.page && Math.abs(l.baseline - w.baseline) < 0.01);
    if (line) line.words.push(w.text);
    else out.push({ page: w.page, baseline: w.baseline, words: [w.text] });
  }
  return out.map((l) => ({ page: l.page, baseline: l.baseline, text: l.words.join(' ') }));
}

test('a line break ends its line inside inline elements, and the words stay apart', { skip: tools }, () => {
  const cases = [
    {
      html: '<p>Ship to: <span>Jane Doe<br>12 High Street<br>Springfield</span></p>',
      lines: ['Ship to: Jane Doe', '12 High Street', 'Springfield'],
    },
    { html: '<p><b>Line one<br>Line two</b></p>', lines: ['Line one', 'Line two'], bold: true },
    { html: '<p>Dear Sir,<br><br>Thanks.</p>', lines: ['Dear Sir,', 'Thanks.'], emptyLines: 1 },
  ];
  for (const c of cases) {
    const { words: list, pdf } = words(c.html, 'p { font-size: 16px; line-height: 20px }');
    const got = lines(list);
    assert.deepEqual(
      got.map((l) => l.text),
      c.lines,
      c.html,
    );
    // Every line starts at the left edge, one line height (plus any empty lines) below the last.
    for (let i = 1; i < got.length; i++) {
      const step = got[i].baseline - got[i - 1].baseline;
      assert.ok(Math.abs(step - 20 * (1 + (c.emptyLines || 0))) < 0.01, `${c.html}: line ${i} is ${step} px lower`);
    }
    for (const l of got) {
      const first = list.find((w) => w.baseline === l.baseline);
      assert.ok(Math.abs(first.x0) < 0.5, `${c.html}: "${l.text}" starts at ${first.x0}`);
    }
    for (const w of list) assert.equal(w.weight, c.bold ? 'bold' : 'normal', `${c.html}: "${w.text}"`);
    assert.deepEqual(pageTexts(pdf), [c.lines.join(' ')], c.html);
  }
});

test('lines around line breaks are one paragraph for widows and orphans', { skip: tools }, () => {
  // Five 20 px lines fit a page. Two lines, then a paragraph of seven lines joined by breaks:
  // too tall for any page, so it is split, and three of its lines would fit on the first.
  const cases = [
    { rules: 'widows: 2; orphans: 2', pages: ['one two a b c', 'd e f g'] },
    { rules: 'widows: 5; orphans: 1', pages: ['one two a b', 'c d e f g'] },
    { rules: 'widows: 1; orphans: 4', pages: ['one two', 'a b c d e', 'f g'] },
  ];
  for (const c of cases) {
    const css = `@page { size: 300px 110px; margin: 0 } p { margin: 0; font-size: 16px; line-height: 20px; ${c.rules} }`;
    const result = render('<p>one<br>two</p><p>a<br>b<br>c<br>d<br>e<br>f<br>g</p>', { css });
    assert.deepEqual(result.diagnostics, []);
    assert.deepEqual(pageTexts(result.pdf), c.pages, c.rules);
  }
});

test('relative font sizes compound once per declaring element', { skip: tools }, () => {
  const cases = [
    { html: '<p><small>a <small>b</small></small></p>', sizes: { a: 12.8, b: 10.24 } },
    {
      html: '<div style="font-size:2em">x <div style="font-size:2em">y</div></div>',
      sizes: { x: 32, y: 64 },
    },
    {
      html: '<ul><li>one<ul><li>two<ul><li>three</li></ul></li></ul></li></ul>',
      css: 'li { font-size: .9em }',
      sizes: { one: 14.4, two: 12.96, three: 11.664 },
    },
    { html: '<p style="font-size:150%">big <span>same</span></p>', sizes: { big: 24, same: 24 } },
  ];
  for (const c of cases) {
    const { words: list } = words(c.html, c.css);
    for (const [text, size] of Object.entries(c.sizes)) {
      const w = find(list, text);
      assert.ok(Math.abs(w.size - size) < 0.01, `${c.html}: "${text}" is ${w.size} px, not ${size}`);
    }
  }
});

test('table columns are measured in the face each cell is drawn with', { skip: tools }, () => {
  const { words: list } = words(
    '<table><thead><tr><th>w86x</th><th>w87x</th></tr></thead>' +
      '<tbody><tr><td>w79x</td><td>w80x</td></tr></tbody></table>',
    'table { font-size: 13px } th { font-weight: bold } th, td { padding-right: 6px }',
  );
  const [h1, h2, d1, d2] = ['w86x', 'w87x', 'w79x', 'w80x'].map((t) => find(list, t));
  assert.equal(h1.weight, 'bold');
  assert.equal(d1.weight, 'normal');
  assert.ok(h1.x1 + 6 <= h2.x0 + 0.01, `the first header ends at ${h1.x1}, in the second column's padding at ${h2.x0}`);
  assert.ok(Math.abs(h2.x0 - d2.x0) < 0.01, 'both rows share the second column');
  assert.ok(d1.x1 <= d2.x0);
});

test('named families that all miss keep the weight and style', { skip: tools }, () => {
  const cases = [
    { css: 'p { font-family: Helvetica, Arial; font-weight: bold }', weight: 'bold', style: 'normal' },
    { css: 'p { font-family: Helvetica; font-style: italic }', weight: 'normal', style: 'italic' },
    { css: 'p { font-family: Helvetica, Arial; font-weight: bold; font-style: italic }', weight: 'bold', style: 'italic' },
    { css: 'p { font-family: Helvetica }', weight: 'normal', style: 'normal' },
  ];
  for (const c of cases) {
    const w = find(words('<p>Word</p>', c.css).words, 'Word');
    assert.deepEqual([w.weight, w.style], [c.weight, c.style], c.css);
  }
});

test('flex items aligned on baselines share their first baseline', { skip: tools }, () => {
  const { words: list } = words(
    // The gap keeps the readers from joining the items' words once they share a baseline.
    '<div style="display:flex;align-items:baseline;gap:8px"><div style="font-size:32px">Big</div>' +
      '<div>small text<br>two lines</div></div>',
  );
  const big = find(list, 'Big');
  const small = find(list, 'small');
  const two = find(list, 'two');
  assert.ok(Math.abs(big.baseline - small.baseline) <= 0.51, `Big at ${big.baseline}, small at ${small.baseline}`);
  assert.ok(two.baseline > small.baseline + 10, 'the second line stays below the first');
});

// Breaking one paragraph of many lines is linear. The render runs in a child process with a
// generous time limit, so that a return to quadratic work (minutes at this size) fails the test
// instead of hanging the suite; the cost per line is measured in bench/layout.
// Hidden links once printed an internal link's words on a line of their own, and words moved
// past the body's left edge went without a report.
test('hidden links print nothing, and words past the left edge are reported', { skip: tools }, () => {
  const hidden = words('<p>before <a href="#t">inside</a> <a href="https://example.org">outside</a> after</p><p id="t">end</p>',
    'a { display: none }');
  assert.deepEqual(lines(hidden.words).map((l) => l.text), ['before after', 'end']);
  const shifted = render('<p style="margin-left:-200px">one two three four five six seven</p>', { css: PAGE });
  assert.deepEqual(shifted.diagnostics.map((d) => [d.code, d.message]), [
    ['PastPageEdge', '"one two three four five six seven" runs 200 px past the left edge of the page body'],
  ]);
});

test('one paragraph of 100,000 line breaks renders and ends', () => {
  const script = `
    const { render } = require(${JSON.stringify(require.resolve('../..'))});
    const html = '<p>' + 'line<br>'.repeat(100000) + '</p>';
    const result = render(html, { css: '@page { size: 300px 20000px; margin: 0 } p { font-size: 8px; line-height: 10px }' });
    process.stdout.write(JSON.stringify({ pages: result.pageCount, diagnostics: result.diagnostics.length }));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  assert.equal(run.error, undefined, 'the render did not end within two minutes');
  assert.equal(run.status, 0, run.stderr);
  // 100,000 lines of 10 px (an 8 px font is shorter) on pages 20,000 px tall.
  assert.deepEqual(JSON.parse(run.stdout), { pages: 50, diagnostics: 0 });
});

// Compared with a browser's print to PDF when one is installed.
test('word boxes agree with a browser within a pixel', { skip: tools || compare.unavailableReason() || false }, () => {
  for (const r of compare.compareAll()) {
    assert.equal(r.mismatch, null, `${r.name}: ${r.mismatch}`);
    const off = r.words.filter((d) => d.worst > compare.TOLERANCE_PX);
    assert.deepEqual(
      off.map((d) => `${d.text}: left ${d.dx0.toFixed(2)} right ${d.dx1.toFixed(2)} baseline ${d.dy.toFixed(2)}`),
      [],
      r.name,
    );
  }
});
