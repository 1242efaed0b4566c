'use strict';
// Render benchmark (plain Node, never run in CI): warm renders of an invoice, a 30-page report
// with tables, images and footnotes, a 200-page book, and the book at 2 to 2,000 pages for the
// cost per page. Each document is measured in a child process of its own, so the peak RSS is
// that document's. With Debian's chromium and puppeteer-core at hand, the same HTML is printed
// by one warm browser (setContent + page.pdf) side by side.
//
//   node bench/render.js [--quick] [--no-chromium] [--scaling]
//
// --scaling runs only the book at 2 to 2,000 pages: ms/page, peak RSS, the file's size and
// the ratio of the two (the peak of the process that rendered that length, nothing else).
// VELLOX_ROOT points the child processes at another tree's build, to compare two builds.
//
// puppeteer-core is not a dependency of the package: install it anywhere (it downloads no
// browser), e.g. `npm install --prefix /tmp/vellox-bench-deps puppeteer-core`, and point
// VELLOX_BENCH_DEPS at that folder (default /tmp/vellox-bench-deps). The browser is
// CHROMIUM_PATH or /usr/bin/chromium (`apt-get install chromium`).
const fs = require('node:fs');
const path = require('node:path');
const { encodePng } = require('../binding/test/helpers');
const { execFileSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..');
const QUICK = process.argv.includes('--quick');

// ---- documents ---------------------------------------------------------------------------------

// A deterministic word stream, so every run renders the same text.
function words(seed) {
  const list = ('lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore ' +
    'et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea ' +
    'commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla pariatur').split(' ');
  let state = seed >>> 0;
  return (n) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      out.push(list[state % list.length]);
    }
    return out.join(' ');
  };
}

function png(width, height, seed) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = y * (width * 3 + 1) + 1 + x * 3;
      raw[o] = (x * 255) / width;
      raw[o + 1] = (y * 255) / height;
      raw[o + 2] = (seed * 40) & 255;
    }
  }
  return encodePng(width, height, raw);
}

const BASE_CSS = `@page { size: A4; margin: 20mm 18mm 22mm 18mm; }
.doc, .folio, .footnote { font-family: Inter; font-size: 10pt; line-height: 1.4; color: #222222; }
.folio { font-size: 8pt; text-align: right; color: #666666; padding-top: 6px; }
.footnote { font-size: 8pt; }
h1 { font-size: 20pt; } h2 { font-size: 14pt; margin: 14px 0 6px 0; }
table { width: 100%; } th { text-align: left; background-color: #dde4ee; padding: 3px 5px; }
td { padding: 2px 5px; border-bottom: 1px solid #dddddd; }
.figure { width: 300px; height: 120px; }`;

const FOLIO = '<t:running-footer><div class="folio">Page {{ page.number }} of {{ page.total }}</div></t:running-footer>';

// A document for both renderers: `template` and options for ours; `html` for the browser.
// Bodies hold no template syntax, so both print exactly the same content.
function documentOf(body, { css = BASE_CSS, images = [] } = {}) {
  const template = `${FOLIO}<div class="doc">${body}</div>`;
  let n = 0;
  let browserBody = body.replace(/<t:footnote>(.*?)<\/t:footnote>/g, (_, text) => {
    n += 1;
    return `<sup>${n}</sup><span class="fn">[${n}: ${text}]</span>`;
  });
  for (const image of images) {
    browserBody = browserBody.split(`src="${image.name}"`).join(`src="data:image/png;base64,${image.data.toString('base64')}"`);
  }
  const html = `<!doctype html><html><head><meta charset="utf-8"><style>${css}
.fn { font-size: 8pt; }</style></head><body><div class="doc">${browserBody}</div></body></html>`;
  return { template, options: { css, images }, html };
}

function invoice() {
  const dir = path.join(ROOT, 'examples', 'invoice');
  const data = JSON.parse(fs.readFileSync(path.join(dir, 'data.json'), 'utf8'));
  const money = (v) => `€${v.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
  let total = 0;
  const rows = data.items.map((item, i) => {
    const amount = item.quantity * item.unit_price;
    total += amount;
    return `<tr><td>${i + 1}</td><td>${item.description}</td><td>${item.quantity}</td><td>${money(item.unit_price)}</td><td>${money(amount)}</td></tr>`;
  }).join('');
  const body = `<img class="figure" src="logo" style="width: 120px; height: 30px"><h1>Invoice ${data.number}</h1>
<p>${data.customer.name}<br>${data.customer.street}<br>${data.customer.city}</p>
<table><thead><tr><th>#</th><th>Description</th><th>Qty</th><th>Unit price</th><th>Amount</th></tr></thead>
<tbody>${rows}</tbody></table><p>Total due ${money(total * (1 + data.vat_rate))}</p>
<p>Please pay within ${data.terms_days} days.<t:footnote>Late payments accrue interest.</t:footnote></p>`;
  return documentOf(body, { images: [{ name: 'logo', data: png(240, 60, 1) }] });
}

function report(sections) {
  const text = words(7);
  const images = [];
  const parts = [];
  for (let s = 0; s < sections; s++) {
    const name = `figure${s % 4}`;
    if (s < 4) images.push({ name, data: png(300, 120, s) });
    const rows = Array.from({ length: 18 }, (_, r) =>
      `<tr><td>${s + 1}.${r + 1}</td><td>${text(3)}</td><td>${(r * 37 + s) % 1000}</td><td>${text(2)}</td></tr>`).join('');
    parts.push(`<h2>Section ${s + 1}: ${text(4)}</h2>
<p>${text(90)}<t:footnote>${text(12)}</t:footnote> ${text(60)}</p>
<img class="figure" src="${name}">
<table><thead><tr><th>Ref</th><th>Item</th><th>Value</th><th>Note</th></tr></thead><tbody>${rows}</tbody></table>
<p>${text(70)}<t:footnote>${text(10)}</t:footnote></p>`);
  }
  return documentOf(parts.join('\n'), { images });
}

function book(paragraphs) {
  const text = words(11);
  const parts = [];
  for (let p = 0; p < paragraphs; p++) {
    if (p % 40 === 0) parts.push(`<h2${p ? ' style="break-before: page"' : ''}>Chapter ${p / 40 + 1}</h2>`);
    parts.push(`<p>${text(110)}</p>`);
  }
  return documentOf(parts.join('\n'));
}

// ---- measuring ---------------------------------------------------------------------------------

function stats(ms) {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { runs: ms.length, median: at(0.5), p90: at(0.9), p99: at(0.99), min: sorted[0], max: sorted[sorted.length - 1] };
}

function timeRuns(runs, fn) {
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return ms;
}

// The documents by name; `size` picks the page count of the scaling series.
const DOCS = {
  invoice: () => invoice(),
  report: () => report(QUICK ? 14 : 28),
  book: (paragraphs) => book(paragraphs || 1140),
};

// Child process: warm renders of one document by our renderer, then the process's peak RSS.
function runOursChild(name, arg, runs) {
  const vellox = require(process.env.VELLOX_ROOT || ROOT);
  const doc = DOCS[name](arg);
  const program = vellox.compile(doc.template);
  // Warm-up renders; no earlier result is alive during a render, so the peak RSS is one render's.
  let result = program.render(doc.options);
  result = null;
  global.gc();
  result = program.render(doc.options);
  // Collect the previous render's buffers before each timed render (outside the timing), so
  // the peak RSS is that of one render, not of garbage the host has not collected yet.
  const ms = [];
  for (let i = 0; i < runs; i++) {
    result = null;
    global.gc();
    ms.push(...timeRuns(1, () => {
      result = program.render(doc.options);
    }));
  }
  const out = { pages: result.pageCount, bytes: result.pdf.length, diagnostics: result.diagnostics.length,
    ms, maxRssMb: process.resourceUsage().maxRSS / 1024 };
  process.stdout.write(JSON.stringify(out));
}

function ours(name, arg, runs) {
  const out = execFileSync(process.execPath, ['--expose-gc', __filename, '--child', name, String(arg || 0), String(runs)],
    { encoding: 'utf8', maxBuffer: 1 << 26 });
  return JSON.parse(out);
}

async function openBrowser() {
  if (process.argv.includes('--no-chromium')) return null;
  const deps = process.env.VELLOX_BENCH_DEPS || '/tmp/vellox-bench-deps';
  let puppeteer;
  try {
    puppeteer = require(path.join(deps, 'node_modules', 'puppeteer-core'));
  } catch {
    console.log(`(no puppeteer-core under ${deps}: the browser comparison is left out)`);
    return null;
  }
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const page = await browser.newPage();
  return { browser, page };
}

async function chromium(session, doc, runs) {
  const print = async () => {
    await session.page.setContent(doc.html, { waitUntil: 'load', timeout: 0 });
    return session.page.pdf({
      timeout: 0, preferCSSPageSize: true, printBackground: true, displayHeaderFooter: true, headerTemplate: '<span></span>',
      footerTemplate: '<div style="font-size:8pt;width:100%;text-align:right;margin-right:18mm">Page <span class="pageNumber"></span> of <span class="totalPages"></span></div>',
    });
  };
  let pdf = await print();
  pdf = await print();
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    pdf = await print();
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const pages = (Buffer.from(pdf).toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  return { pages, bytes: pdf.length, ms };
}

const fmt = (v, d = 1) => v.toFixed(d);

function line(label, r) {
  const s = stats(r.ms);
  const pps = (r.pages * 1000) / s.median;
  return `${label.padEnd(10)} pages ${String(r.pages).padStart(5)}  median ${fmt(s.median, 2).padStart(9)} ms  p90 ${fmt(s.p90, 2).padStart(9)}  p99 ${fmt(s.p99, 2).padStart(9)}  ` +
    `(${s.runs} runs)  ${fmt(pps).padStart(8)} pages/s  ${fmt(r.bytes / 1024).padStart(8)} KiB` +
    (r.maxRssMb ? `  peak RSS ${fmt(r.maxRssMb)} MB` : '');
}

async function main() {
  if (process.argv[2] === '--child') return runOursChild(process.argv[3], Number(process.argv[4]), Number(process.argv[5]));
  const scaling = process.argv.includes('--scaling');
  const session = scaling ? null : await openBrowser();
  const plan = [
    ['invoice', 0, QUICK ? 50 : 200, QUICK ? 5 : 20],
    ['report', 0, QUICK ? 5 : 20, QUICK ? 2 : 5],
    ['book', 0, QUICK ? 3 : 10, QUICK ? 1 : 3],
  ];
  try {
    console.log(`warm renders, one process per document; node ${process.version}`);
    for (const [name, arg, runsOurs, runsBrowser] of scaling ? [] : plan) {
      const mine = ours(name, arg, runsOurs);
      console.log(line(`${name}`, mine));
      if (session) {
        const theirs = await chromium(session, DOCS[name](arg), runsBrowser);
        console.log(line('  chromium', theirs));
        console.log(`  speed-up ${fmt(stats(theirs.ms).median / stats(mine.ms).median)}x (median), ${mine.diagnostics} diagnostics`);
      }
    }
    console.log('\ntime per page, the book at growing length');
    // About 5.7 paragraphs fill a page.
    for (const pages of QUICK ? [2, 20, 200] : [2, 20, 200, 2000]) {
      const paragraphs = Math.max(1, Math.round(pages * 5.7));
      const runs = pages >= 2000 ? 2 : pages >= 200 ? 4 : 20;
      const mine = ours('book', paragraphs, runs);
      const ms = stats(mine.ms).median;
      const fileMb = mine.bytes / (1 << 20);
      let text = `${String(pages).padStart(5)} pages target: ours ${String(mine.pages).padStart(5)} pages ${fmt(ms, 1).padStart(8)} ms, ${fmt((ms / mine.pages), 3)} ms/page, ` +
        `peak RSS ${fmt(mine.maxRssMb)} MB, file ${fmt(fileMb)} MB, RSS/file ${fmt(mine.maxRssMb / fileMb, 2)}`;
      if (session) {
        const theirs = await chromium(session, DOCS.book(paragraphs), pages >= 2000 ? 1 : pages >= 200 ? 2 : 5);
        const tms = stats(theirs.ms).median;
        text += ` | chromium ${theirs.pages} pages ${fmt(tms, 0)} ms, ${fmt(tms / theirs.pages, 2)} ms/page`;
      }
      console.log(text);
    }
  } finally {
    if (session) await session.browser.close();
  }
}

if (require.main === module) {
  main().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}
module.exports = { DOCS };
