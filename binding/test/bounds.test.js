'use strict';
// Inputs that once cost quadratic time or unbounded memory. Each case runs in a child process
// with a timeout, so a regression fails the case instead of hanging the suite.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { toolsAvailable } = require('./helpers');

const ROOT = path.join(__dirname, '..', '..');
const HELPERS = path.join(__dirname, 'helpers.js');
const REAL_FONT = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';
const tools = toolsAvailable() ? false : 'qpdf or pdftotext missing; run scripts/bootstrap.sh';

// Runs `body` (the text of a function of the addon and the test helpers) in a fresh Node
// process and returns what it returned, through JSON. No yielding to the event loop happens
// inside the body unless it does so itself.
function inChild(body, timeoutMs = 120000) {
  const script = `
    const addon = require(${JSON.stringify(ROOT)});
    const helpers = require(${JSON.stringify(HELPERS)});
    const result = (${body})(addon, helpers);
    process.stdout.write(JSON.stringify(result));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: timeoutMs, maxBuffer: 1 << 26 });
  assert.equal(run.error, undefined, `child did not finish: ${run.error && run.error.message}`);
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('data with very many keys, or a large typed array, converts in time linear in its size', { skip: tools }, () => {
  const cases = [
    ['an object of 300,000 keys', `() => {
        const d = {};
        for (let i = 0; i < 300000; i++) d['k' + i] = i;
        return { d, template: '{{ d|length }} {{ d.k0 }} {{ d.k299999 }}' };
      }`, '300000 0 299999'],
    ['a Uint8Array of 1,000,000 elements', `() => {
        const d = new Uint8Array(1000000);
        for (let i = 0; i < d.length; i++) d[i] = i & 255;
        return { d, template: '{{ d|length }} {{ d[1] }} {{ d[999999] }} {{ d[-1] }}' };
      }`, '1000000 1 63 63'],
    ['a Float64Array of 500,000 elements', `() => {
        const d = new Float64Array(500000).fill(0.5);
        d[499999] = -3;
        return { d, template: '{{ d|length }} {{ d[0] }} {{ d[499999] }} {{ d|sum }}' };
      }`, '500000 0.5 -3 249996.5'],
  ];
  for (const [name, make, expected] of cases) {
    const texts = inChild(`(addon, helpers) => {
      const { d, template } = (${make})();
      return helpers.pageTexts(addon.render(template, { data: { d } }).pdf);
    }`);
    assert.deepEqual(texts, [expected], name);
  }
});

test('native memory of collected Fonts and Programs is released during a loop that never yields', { skip: !fs.existsSync(REAL_FONT) && 'the Liberation fonts are missing; run scripts/bootstrap.sh' }, () => {
  // Each case makes far more native memory than it keeps: kept all, RSS would grow by the
  // "retained" figure. Early instances stay referenced and must still work at the end.
  const cases = [
    ['Fonts.load of a 400 kB font', 1500, `(addon, i) => addon.Fonts.load([{ data: font, family: 'Body' }])`,
      `(addon, fonts, i) => addon.render('<p style="font-family: Body">kept ' + i + '</p>', {}, fonts)`],
    ['compile of a 6 kB template', 3000,
      `(addon, i) => addon.compile('<p>kept {{ n }}</p>' + '{% if n < 0 %}{{ n }}{% endif %}'.repeat(200))`,
      `(addon, program, i) => program.render({ data: { n: i } })`],
  ];
  for (const [name, count, make, use] of cases) {
    const result = inChild(`(addon, helpers) => {
      const font = require('node:fs').readFileSync(${JSON.stringify(REAL_FONT)});
      const make = ${make};
      const use = ${use};
      const kept = [];
      for (let i = 0; i < 20; i++) kept.push(make(addon, i));
      const before = process.memoryUsage().rss;
      let peak = before;
      for (let i = 0; i < ${count}; i++) {
        make(addon, i);
        if (i % 50 === 0) peak = Math.max(peak, process.memoryUsage().rss);
      }
      const texts = kept.map((instance, i) => helpers.pageTexts(use(addon, instance, i).pdf)[0]);
      return { growth: peak - before, texts };
    }`);
    const perInstance = name.startsWith('Fonts') ? 400e3 : 150e3;
    const retained = count * perInstance;
    assert.ok(result.growth < retained / 3, `${name}: RSS grew by ${(result.growth / 1e6).toFixed(0)} MB`);
    assert.deepEqual(result.texts, Array.from({ length: 20 }, (_, i) => `kept ${i}`), name);
  }
});

test('a word far wider than the page writes only the glyphs that can show', { skip: tools }, () => {
  const result = inChild(`(addon, helpers) => {
    const word = 'abcdefghij'.repeat(100000);
    const pdf = addon.render('<p>{{ w }}</p><p>after the word</p>', { data: { w: word } }).pdf;
    return { size: pdf.length, texts: helpers.pageTexts(pdf) };
  }`);
  // Every glyph written would take tens of megabytes.
  assert.ok(result.size < 1e6, `${result.size} bytes`);
  assert.equal(result.texts.length, 1);
  assert.match(result.texts[0], /^(abcdefghij){5,}[a-j]* after the word$/);
});

test('100,000 nested divs render in one pass and keep their text', { skip: tools }, () => {
  const texts = inChild(`(addon, helpers) => {
    const n = 100000;
    const html = '<div>'.repeat(n) + 'deepest' + '</div>'.repeat(n) + '<p>after the divs</p>';
    return helpers.pageTexts(addon.render(html, {}).pdf);
  }`);
  assert.deepEqual(texts, ['deepest after the divs']);
});
