'use strict';
// Renders the example invoice with the built-in fonts: node examples/invoice/render.js [out.pdf]
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const vellox = require('../..');

// A small generated logo, so the example needs no binary file: a blue bar with a lighter band.
function logoPng(width, height) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const band = x > width * 0.7;
      raw[row + 1 + x * 3] = band ? 0x5b : 0x1a;
      raw[row + 2 + x * 3] = band ? 0x8d : 0x3d;
      raw[row + 3 + x * 3] = band ? 0xd6 : 0x6d;
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function main() {
  const here = __dirname;
  const out = path.resolve(process.argv[2] || path.join(here, '..', '..', 'out', 'invoice.pdf'));
  const template = fs.readFileSync(path.join(here, 'invoice.html'), 'utf8');
  const css = fs.readFileSync(path.join(here, 'invoice.css'), 'utf8');
  const data = JSON.parse(fs.readFileSync(path.join(here, 'data.json'), 'utf8'));

  const program = vellox.compile(template);
  const result = program.render({
    data,
    css,
    images: [{ name: 'logo', data: logoPng(240, 60) }],
    meta: { title: `Invoice ${data.number}`, author: data.seller.name },
    now: Math.floor(Date.parse(data.issued) / 1000),
    // Tagged output, so assistive technology can read the invoice.
    pdfUa: true,
    lang: 'en',
  });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, result.pdf);
  console.log(`wrote ${out}: ${result.pageCount} pages, ${result.pdf.length} bytes`);
  for (const d of result.diagnostics) console.log(`  ${d.code}: ${d.message}`);
}

main();
