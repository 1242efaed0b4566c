'use strict';
// Bounded-cost benchmark (plain Node, never run in CI): how render time grows with inputs that
// used to cost quadratic time or unbounded memory, and the peak RSS of a synchronous batch loop.
// Each measurement runs in a child process of its own with a time limit, so one runaway size
// shows as "over the limit" instead of stalling the rest. Linear growth shows as a steady cost
// per unit down each table.
//
//   node bench/bounds.js [--quick] [--limit-s=120] [--only=NAME]
//
// Sizes: keys in `data` (10k to 1M), distinct top-level template names (10k to 100k), lines of
// one paragraph (25k to 100k), nested divs up to the tree's depth bound and far beyond it, one
// word of up to 1M characters, a Buffer in `data` of up to 16 MB (also read by a running
// header), and 3,000 iterations of Fonts.load + render (and compile + render) that never yield
// to the event loop. Each render's line ends with the child's peak RSS.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..');
const QUICK = process.argv.includes('--quick');
// --only=NAME runs the one table of that case (keys, names, lines, depth, nested, word, bytes,
// bandBytes, batch).
const ONLY = (process.argv.find((a) => a.startsWith('--only=')) || '').split('=')[1];
const LIMIT_S = Number((process.argv.find((a) => a.startsWith('--limit-s=')) || '--limit-s=120').split('=')[1]);
const FONT = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';

// ---- what one child measures -------------------------------------------------------------------

// Each case builds its input from a size and returns { template, options, fonts? }; the child
// renders it once to warm up on a small size, then times one render at the given size.
const CASES = {
  keys: (n) => {
    const d = {};
    for (let i = 0; i < n; i++) d['k' + i] = i;
    return { template: '{{ d|length }}', options: { data: { d } } };
  },
  names: (n) => {
    let template = '';
    for (let i = 0; i < n; i++) template += `{% set v${i} = ${i} %}`;
    return { template: template + `{{ v${n - 1} }}`, options: {} };
  },
  lines: (n) => ({ template: '<p>' + 'a short line<br>'.repeat(n) + '</p>', options: {} }),
  // `n` nested divs repeated until about 51,200 divs in all, so every depth does the same work.
  depth: (n) => {
    const one = '<div>'.repeat(n) + 'x' + '</div>'.repeat(n);
    return { template: one.repeat(Math.max(1, Math.round(51200 / n))), options: {} };
  },
  nested: (n) => ({ template: '<div>'.repeat(n) + 'x' + '</div>'.repeat(n), options: {} }),
  word: (n) => ({ template: '<p>{{ w }}</p>', options: { data: { w: 'abcdefghij'.repeat(n / 10) } } }),
  // Converted in one pass as a list of numbers: the cost per element should be close to a copy.
  bytes: (n) => ({ template: '{{ b|length }} {{ b[-1] }}', options: { data: { b: Buffer.alloc(n, 7) } } }),
  // The running bands read their own copy of the data.
  bandBytes: (n) => ({
    template: '<t:running-header>{{ data.b|length }}</t:running-header>{{ b[-1] }}',
    options: { data: { b: Buffer.alloc(n, 7) } },
  }),
};

function timeCase(name, size) {
  const addon = require(ROOT);
  const warm = CASES[name](Math.min(size, 100));
  addon.render(warm.template, warm.options);
  const input = CASES[name](size);
  const start = process.hrtime.bigint();
  const result = addon.render(input.template, input.options);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { ms, pages: result.pageCount, bytes: result.pdf.length, maxRssMb: process.resourceUsage().maxRSS / 1024 };
}

// `count` iterations without yielding: the native objects of earlier iterations are garbage
// as soon as the next one starts.
function batchLoop(kind, count) {
  const addon = require(ROOT);
  const font = fs.readFileSync(FONT);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) {
    if (kind === 'fonts') {
      const fonts = addon.Fonts.load([{ data: font, family: 'Body' }]);
      addon.render('<p style="font-family: Body">Invoice {{ n }}</p>', { data: { n: i } }, fonts);
    } else {
      const program = addon.compile('<p>Invoice {{ n }}</p>' + '{% if n < 0 %}{{ n }}{% endif %}'.repeat(200));
      program.render({ data: { n: i } });
    }
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { ms, maxRssMb: process.resourceUsage().maxRSS / 1024 };
}

function child(args) {
  const [what, a, b] = args;
  const out = what === 'batch' ? batchLoop(a, Number(b)) : timeCase(what, Number(a));
  process.stdout.write(JSON.stringify(out));
}

// ---- the parent --------------------------------------------------------------------------------

function run(args) {
  const res = spawnSync(process.execPath, [__filename, '--child', ...args.map(String)],
    { encoding: 'utf8', timeout: LIMIT_S * 1000, maxBuffer: 1 << 26 });
  if (res.error && res.error.code === 'ETIMEDOUT') return { timeout: true };
  if (res.status !== 0) return { failed: (res.stderr || '').trim().split('\n').slice(-1)[0] };
  return JSON.parse(res.stdout);
}

const fmt = (v, d = 1) => v.toFixed(d);

// `units` counts the units a size stands for (the depth table does the same work at every depth).
function table(title, name, sizes, unit, units = (size) => size) {
  if (ONLY && ONLY !== name) return;
  console.log(`\n${title}`);
  for (const size of sizes) {
    const r = run([name, size]);
    const label = `${String(size).padStart(9)} ${unit.padEnd(5)}`;
    if (r.timeout) console.log(`${label}  over the ${LIMIT_S} s limit`);
    else if (r.failed) console.log(`${label}  failed: ${r.failed}`);
    else console.log(`${label}  ${fmt(r.ms, 0).padStart(7)} ms  ${fmt((r.ms * 1000) / units(size), 2).padStart(8)} us per ${unit.replace(/s$/, '')}` +
      `  ${r.pages} pages, ${fmt(r.bytes / 1024, 0)} KiB, peak RSS ${fmt(r.maxRssMb, 0)} MB`);
  }
}

function main() {
  if (process.argv[2] === '--child') return child(process.argv.slice(3));
  console.log(`bounded costs, one process per measurement, limit ${LIMIT_S} s; node ${process.version}`);
  table('keys of one object in data', 'keys', QUICK ? [10000, 100000] : [10000, 100000, 1000000], 'keys');
  table('distinct top-level names set by the template', 'names', QUICK ? [10000, 30000] : [10000, 30000, 100000], 'names');
  table('lines of one paragraph', 'lines', QUICK ? [25000, 50000] : [25000, 50000, 100000], 'lines');
  table('nesting depth up to the bound (about 51,200 divs at every depth)', 'depth', [64, 128, 256, 512], 'divs',
    (depth) => depth * Math.max(1, Math.round(51200 / depth)));
  table('nested divs beyond the bound', 'nested', QUICK ? [25000, 100000] : [25000, 100000, 400000], 'divs');
  table('one word without a break point', 'word', QUICK ? [100000, 1000000] : [100000, 1000000, 4000000], 'chars');
  table('a Buffer in data', 'bytes', QUICK ? [1000000, 4000000] : [1000000, 4000000, 16000000], 'bytes');
  table('a Buffer in data, read by a running header too', 'bandBytes', QUICK ? [1000000, 4000000] : [1000000, 4000000, 16000000], 'bytes');

  if (ONLY && ONLY !== 'batch') return;
  if (!fs.existsSync(FONT)) {
    console.log(`\n(${FONT} missing: the batch loops are left out; run scripts/bootstrap.sh)`);
    return;
  }
  console.log('\nbatch loops of 3,000 iterations that never yield');
  for (const [kind, label] of [['fonts', 'Fonts.load + render'], ['compile', 'compile + render']]) {
    const r = run(['batch', kind, 3000]);
    if (r.timeout || r.failed) console.log(`${label.padEnd(20)} ${r.timeout ? 'over the limit' : r.failed}`);
    else console.log(`${label.padEnd(20)} ${fmt(r.ms, 0).padStart(7)} ms  peak RSS ${fmt(r.maxRssMb)} MB`);
  }
}

main();
