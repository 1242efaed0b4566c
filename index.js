'use strict';
// Loads the native addon: the prebuilt one for this platform, processor and C library inside
// the package, else the one a local build wrote (`npm run build` in a source checkout). A
// failure says what was tried. Nothing is read from the environment: the C library is that of
// the running Node.js itself.
const path = require('node:path');
const fs = require('node:fs');

const ADDON = 'vellox_pdf_napi.node';

// The dynamic loader named in an ELF program's PT_INTERP header, or '' when there is none.
function elfInterpreter(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const head = Buffer.alloc(64);
    if (fs.readSync(fd, head, 0, 64, 0) < 64 || head.readUInt32BE(0) !== 0x7f454c46) return '';
    if (head[4] !== 2 || head[5] !== 1) return '';  // 64-bit little-endian only
    const phoff = Number(head.readBigUInt64LE(32));
    const phentsize = head.readUInt16LE(54);
    const phnum = head.readUInt16LE(56);
    const table = Buffer.alloc(phentsize * phnum);
    fs.readSync(fd, table, 0, table.length, phoff);
    for (let i = 0; i < phnum; i++) {
      const at = i * phentsize;
      if (table.readUInt32LE(at) !== 3) continue;  // PT_INTERP
      const offset = Number(table.readBigUInt64LE(at + 8));
      const size = Number(table.readBigUInt64LE(at + 32));
      const name = Buffer.alloc(Math.min(size, 4096));
      fs.readSync(fd, name, 0, name.length, offset);
      return name.toString('latin1').replace(/\0.*$/s, '');
    }
    return '';
  } catch {
    return '';
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// 'musl' or 'gnu': the C library this Node.js runs on.
function libcFamily() {
  const interpreter = elfInterpreter(process.execPath);
  if (interpreter) return interpreter.includes('musl') ? 'musl' : 'gnu';
  // A statically linked Node.js: its own report knows whether glibc is inside.
  const header = process.report.getReport().header;
  return header.glibcVersionRuntime ? 'gnu' : 'musl';
}

function platformTag() {
  const base = `${process.platform}-${process.arch}`;
  return process.platform === 'linux' && libcFamily() === 'musl' ? `${base}-musl` : base;
}

function candidates() {
  return [
    path.join(__dirname, 'prebuilds', platformTag(), ADDON),
    path.join(__dirname, 'build', 'binding', ADDON),
  ];
}

function load() {
  const tried = [];
  for (const file of candidates()) {
    if (!fs.existsSync(file)) {
      tried.push(`${file}: not found`);
      continue;
    }
    try {
      return require(file);
    } catch (err) {
      tried.push(`${file}: ${err.message}`);
    }
  }
  throw new Error(
    `vellox-pdf: no native addon loads for ${platformTag()}; build one with \`npm run build\` ` +
      `in a source checkout. Tried:\n  ${tried.join('\n  ')}`);
}

module.exports = load();
