'use strict';
// Loads the native addon. The build for this platform and C library is looked up in the
// places the build writes it; a failure says what was tried.
const path = require('node:path');
const fs = require('node:fs');

function libcFamily() {
  if (process.platform !== 'linux') return '';
  const report = process.report && process.report.getReport ? process.report.getReport() : null;
  const glibc = report && report.header && report.header.glibcVersionRuntime;
  return glibc ? 'gnu' : 'musl';
}

function candidates() {
  const platform = `${process.platform}-${process.arch}${process.platform === 'linux' ? '-' + libcFamily() : ''}`;
  const names = [];
  if (process.env.VELLOX_PDF_ADDON) names.push(process.env.VELLOX_PDF_ADDON);
  names.push(path.join(__dirname, 'prebuilds', platform, 'vellox_pdf_napi.node'));
  names.push(path.join(__dirname, 'build', 'binding', 'vellox_pdf_napi.node'));
  return names;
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
  throw new Error(`vellox-pdf: could not load the native addon for ${process.platform}-${process.arch}; tried:\n  ${tried.join('\n  ')}`);
}

module.exports = load();
