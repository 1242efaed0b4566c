'use strict';
// Shared helpers of the JavaScript tests: decoding thrown engine errors, small PDF files, the
// PDF tools, and the test-only probe addon that exposes the record readers.
const zlib = require('zlib');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawnSync } = require('node:child_process');

const PREFIX = 'VELLOX_PDF_ERR:';

// The JSON payload of an encoded engine error, after checking the Error's shape.
function decodeError(err) {
  if (err.code !== 'GenericFailure') throw new Error(`expected code GenericFailure, got ${err.code}: ${err.message}`);
  if (!err.message.startsWith(PREFIX)) throw new Error(`not an encoded error: ${err.message}`);
  return JSON.parse(err.message.slice(PREFIX.length));
}

// A classic PDF whose pages each show one text in Helvetica.
function makePdf(pages, version = '1.4') {
  const objects = [];
  const pageIds = pages.map((_, i) => 4 + 2 * i);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  pages.forEach((text, i) => {
    const ops = `BT /F1 24 Tf 72 700 Td (${text}) Tj ET`;
    objects[pageIds[i]] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] = `<< /Length ${ops.length} >>\nstream\n${ops}\nendstream`;
  });
  let out = `%PDF-${version}\n`;
  const offsets = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = out.length;
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = out.length;
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) out += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

function toolsAvailable() {
  return spawnSync('qpdf', ['--version']).status === 0 && spawnSync('pdftotext', ['-v']).status === 0;
}

function withTempFile(bytes, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellox-test-'));
  const file = path.join(dir, 'file.pdf');
  fs.writeFileSync(file, bytes);
  try {
    return fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// "qpdf --check" passes with neither errors nor warnings.
function qpdfCheck(bytes) {
  return withTempFile(bytes, (file) => spawnSync('qpdf', ['--check', file], { encoding: 'utf8' }));
}

// The text of each page, as pdftotext extracts it, with whitespace collapsed.
function pageTexts(bytes) {
  return withTempFile(bytes, (file) => {
    const run = spawnSync('pdftotext', ['-q', '-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
    return run.stdout.split('\f').slice(0, -1).map((page) => page.replace(/\s+/g, ' ').trim());
  });
}

function pdfVersion(bytes) {
  return /^%PDF-(\d\.\d)/.exec(bytes.subarray(0, 16).toString('latin1'))[1];
}

const probePath = process.env.VELLOX_PROBE || path.join(__dirname, '..', '..', 'build', 'binding', 'test', 'vellox_probe.node');
const probe = fs.existsSync(probePath) ? require(probePath) : null;
const probeSkip = probe ? false : `the test-only probe addon is not built (${probePath}); run scripts/build.sh`;

// A PNG file of 8-bit RGB rows; `raw` holds each row with its filter byte in front.
function encodePng(width, height, raw) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An opaque RGB PNG of one colour; with `headerOnly`, its IDAT holds no rows (a damaged file).
function png(width, height, [r, g, b] = [200, 30, 30], { headerOnly = false } = {}) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3).fill(Buffer.from([r, g, b]))]);
  const raw = headerOnly ? Buffer.alloc(0) : Buffer.concat(Array.from({ length: height }, () => row));
  return encodePng(width, height, raw);
}

module.exports = { decodeError, makePdf, toolsAvailable, withTempFile, qpdfCheck, pageTexts, pdfVersion, probe, probeSkip, png, encodePng };
