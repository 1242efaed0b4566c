'use strict';
// Renders the page-breaking corpus (corpus.js) and reports the time per page of each case, so a
// change to page breaking shows what it costs on tables, sidebars and dense footnotes. Plain
// Node, never run in CI; build the addon first.
//
//   node bench/paginate/corpus_bench.js [repeats]
const path = require('node:path');
const { render } = require(path.join(__dirname, '..', '..'));
const { corpus } = require('./corpus');

const repeats = Number(process.argv[2] || 5);
const rows = [];
for (const doc of corpus()) {
  render(doc.template, { css: doc.css });  // warm-up
  let pages = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < repeats; i++) pages = render(doc.template, { css: doc.css }).pageCount;
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / repeats;
  rows.push({ doc: doc.name, words: doc.expected.length, pages, ms: ms.toFixed(2), msPerPage: (ms / pages).toFixed(3) });
}
console.table(rows);
