'use strict';
// Output fingerprints: renders a fixed set of documents that together take every path of the
// PDF writer (plain, tagged, PDF/A, CMYK, watermarks, images, caller fonts, notes, links,
// appended files, encryption, the example, the book at several lengths, the pagination corpus)
// and prints one sha256 per document. A change that must keep the written bytes, such as work
// on the writer's speed, is checked by comparing these lines before and after it:
//
//   node bench/hash-outputs.js [--root DIR] > before.txt   (DIR: another tree with a build)
//   node bench/hash-outputs.js | diff before.txt -
//
// Everything that varies per run is pinned (creation date, template clock) except the random
// bytes of encryption, which no option fixes: an encrypted file is fingerprinted by its
// layout with every encrypted string and stream replaced by its length, plus the qpdf
// decryption of it with a fixed file identifier.
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const argRoot = process.argv.indexOf('--root');
const ROOT = path.resolve(argRoot > 0 ? process.argv[argRoot + 1] : path.join(__dirname, '..'));
const vellox = require(ROOT);
// The documents are built by this tree's scripts, so both trees render the same input.
const { DOCS } = require('./render');
const { corpus } = require('./paginate/corpus');
const { png, makePdf } = require('../binding/test/helpers');

const FIXTURES = path.join(__dirname, '..', 'core', 'tests', 'emit', 'fixtures');
const CJK_FONT = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc';
const NOW = 1700000000;
const META = { creationDate: NOW, title: 'Fingerprint', author: 'Bench', subject: 'Bytes', keywords: 'a, b' };

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// An encrypted file with its random parts (encrypted strings and stream data, keys, /ID)
// replaced by their lengths.
function encryptedLayout(pdf) {
  const text = pdf.toString('latin1');
  let out = '';
  let at = 0;
  const streams = /\/Length (\d+) >>\nstream\n/g;
  for (let m; (m = streams.exec(text));) {
    out += text.slice(at, m.index + m[0].length) + `[${m[1]} bytes]`;
    at = m.index + m[0].length + Number(m[1]);
    streams.lastIndex = at;
  }
  out += text.slice(at);
  return out.replace(/<[0-9A-Fa-f]*>/g, (s) => `<${s.length - 2}>`);
}

function qpdfDecrypted(pdf, password) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-hash-'));
  try {
    const inFile = path.join(dir, 'in.pdf');
    const outFile = path.join(dir, 'out.pdf');
    fs.writeFileSync(inFile, pdf);
    const run = spawnSync('qpdf', [`--password=${password}`, '--decrypt', '--static-id', inFile, outFile]);
    if (run.status !== 0 && run.status !== 3) throw new Error(`qpdf failed: ${run.stderr}`);
    // The first identifier is the encrypted file's own, random; qpdf keeps it.
    return fs.readFileSync(outFile).toString('latin1').replace(/\/ID \[<[0-9a-f]*>/, '/ID [<>');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const bookCss = DOCS.book(1).options.css;
const paragraphs = (n, seed = 1) =>
  Array.from({ length: n }, (_, i) => `<p>Paragraph ${i + seed} with a few words, some <b>bold</b> and <i>italic</i> text.</p>`).join('');
const notes = '<p>Alpha<t:footnote>A footnote</t:footnote> beta<t:endnote>first end</t:endnote> gamma'
  + '<t:endnote>second end</t:endnote></p><t:endnotes></t:endnotes>';
const links = '<p>Go to <a href="#one">one</a>.</p><h1 style="break-before: page">One<t:anchor name="one"></t:anchor></h1>'
  + '<p><a href="#one">back</a></p>';
const bands = '<t:running-header><div>Head {{ page.number }}</div></t:running-header>'
  + '<t:running-footer><div>Page {{ page.number }} of {{ page.total }}</div></t:running-footer>';
const colours = '<div style="background-color: #336699; border: 2px solid rgba(200, 0, 0, 0.5); color: rgba(0, 0, 0, 0.4)">'
  + 'Tinted</div><p style="color: transparent">invisible</p><table><tr><td style="border: 1px solid">cell</td></tr></table>';
const images = [
  { name: 'rgb', data: fs.readFileSync(path.join(FIXTURES, 'rgb.png')) },
  { name: 'alpha', data: fs.readFileSync(path.join(FIXTURES, 'alpha.png')) },
  { name: 'trns', data: fs.readFileSync(path.join(FIXTURES, 'trns.png')) },
  { name: 'jpeg', data: fs.readFileSync(path.join(FIXTURES, 'rgb.jpg')) },
  { name: 'gray', data: fs.readFileSync(path.join(FIXTURES, 'gray.jpg')) },
  { name: 'wide', data: png(40, 10) },
];
const imageHtml = images.map((i) => `<img src="${i.name}" style="width: 80px; height: 40px" alt="${i.name}">`).join('')
  + '<img src="missing" style="width: 10px; height: 10px">';
const kitchen = `${bands}<h1>Title</h1>${notes}${links}${colours}${imageHtml}${paragraphs(40)}`;

// name -> { template, options, password? }
function documents() {
  const docs = [
    ['plain', paragraphs(30), {}],
    ['bands, notes, links, colours, images', kitchen, { images }],
    ['tagged', kitchen, { images, pdfUa: true, lang: 'de-DE' }],
    ['pdf/a', kitchen, { images, pdfA: true }],
    ['pdf/a + tagged', kitchen, { images, pdfA: true, pdfUa: true }],
    ['cmyk', kitchen, { images, cmyk: true }],
    ['watermark text', kitchen, { images, watermark: { text: 'COPY', color: '#ff0000', opacity: 0.3, angle: 30 } }],
    ['watermark text, pdf/a', kitchen, { images, pdfA: true, watermark: {} }],
    ['watermark image', kitchen, { images, watermark: { image: 'rgb', opacity: 0.5 } }],
    ['watermark image tiled', kitchen, { images, watermark: { image: 'alpha', tiled: true } }],
    ['appended', paragraphs(10), { appendPdfs: [makePdf(['one', 'two']), makePdf(['three'], '1.7')] }],
    ['non-ascii metadata', paragraphs(3), { meta: { ...META, title: 'Ünïcode – title 日本' } }],
    ['no text', '<div style="width: 50px; height: 50px; background-color: #123456"></div>', {}],
    ['empty', '', {}],
  ];
  if (fs.existsSync(CJK_FONT)) {
    const fonts = [{ data: fs.readFileSync(CJK_FONT), family: 'Noto CJK' }];
    const css = "p { font-family: 'Noto CJK', sans-serif; }";
    docs.push(['cjk caller font', '<p>日本語のテキスト 漢字と かな 中文字符 and Latin</p>', { fonts, css }]);
    docs.push(['cjk caller font, tagged', '<p>日本語のテキスト 漢字と かな</p>', { fonts, css, pdfUa: true }]);
  }
  for (const pages of [2, 20, 200]) {
    const book = DOCS.book(Math.round(pages * 5.7));
    docs.push([`book ${pages}`, book.template, book.options]);
  }
  const report = DOCS.report();
  docs.push(['report', report.template, report.options]);
  const invoice = DOCS.invoice();
  docs.push(['bench invoice', invoice.template, invoice.options]);
  for (const doc of corpus()) docs.push([`corpus ${doc.name}`, doc.template, { css: doc.css }]);
  const out = docs.map(([name, template, options]) => ({ name, template, options: { meta: META, now: NOW, ...options } }));
  const encryption = { userPassword: 'user', ownerPassword: 'owner', print: false, copy: false };
  out.push({ name: 'encrypted', template: kitchen, options: { images, meta: META, now: NOW, encryption }, password: 'owner' });
  out.push({ name: 'encrypted, tagged, no owner', template: kitchen,
    options: { images, meta: META, now: NOW, pdfUa: true, encryption: { userPassword: '' } }, password: '' });
  out.push({ name: 'encrypted, appended', template: paragraphs(5),
    options: { meta: META, now: NOW, encryption, appendPdfs: [makePdf(['x'])] }, password: 'owner' });
  return out;
}

function exampleInvoice() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-hash-'));
  try {
    const file = path.join(dir, 'invoice.pdf');
    const run = spawnSync(process.execPath, [path.join(ROOT, 'examples', 'invoice', 'render.js'), file]);
    if (run.status !== 0) throw new Error(`example failed: ${run.stderr}`);
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function main() {
  for (const doc of documents()) {
    const result = vellox.render(doc.template, doc.options);
    let hash;
    if (doc.password === undefined) {
      hash = sha(result.pdf);
    } else {
      hash = `${sha(encryptedLayout(result.pdf))} ${sha(qpdfDecrypted(result.pdf, doc.password))}`;
    }
    console.log(`${hash} ${result.pageCount}p ${doc.name}`);
  }
  console.log(`${sha(exampleInvoice())} example invoice`);
}

if (require.main === module) main();
module.exports = { encryptedLayout };
