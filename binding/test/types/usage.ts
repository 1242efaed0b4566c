// Compiled (never run) by types.test.js against index.d.ts.
import { appendPdf, compile, render, Fonts, Program, RenderOptions, RenderResult, EncodedError } from '../../..';

const fonts: Fonts = Fonts.load([{ data: Buffer.alloc(0), family: 'Body', weight: 700, italic: true }]);
const program: Program = compile('<p>{{ name }}</p>', { partials: { head: '<h1/>' }, missingPolicy: 'lenient', includeMaxDepth: 8 });
compile('<p></p>');
compile('<p></p>', null);
compile('<p></p>', [{ head: '' }, 'empty', 3]);
const header: boolean = program.hasHeader() && program.hasFooter();

const options: RenderOptions = {
  data: { name: 'Ada', items: [1, 2, 3] },
  css: 'p { color: red }',
  fonts: [{ data: Buffer.alloc(0), family: 'Body' }],
  images: [{ name: 'logo', data: new Uint8Array(4) }],
  meta: { title: 'T', author: 'A', subject: 'S', keywords: 'K', creationDate: 1700000000 },
  watermark: { text: 'DRAFT', color: '#808080', opacity: 0.25, angle: 45, tiled: false },
  now: 1700000000,
  pdfA: true,
  pdfUa: true,
  lang: 'en',
  cmyk: false,
  encryption: { userPassword: 'u', ownerPassword: 'o', print: true, highQualityPrint: false },
  appendPdfs: [Buffer.alloc(0)],
};
const result: RenderResult = program.render(options, fonts);
const once: RenderResult = render('<p></p>', undefined, null);
const pages: number = result.pageCount + once.diagnostics.length;
const first = result.diagnostics[0];
const line: number = first.line + first.col;
const kind: 'NotdefGlyph' | string = first.code;
const merged: Buffer = appendPdf(result.pdf, [once.pdf]);

try {
  compile('{% if %}');
} catch (err) {
  const payload = JSON.parse((err as Error).message.slice('VELLOX_PDF_ERR:'.length)) as EncodedError;
  const offset: number = payload.span.byteOffset;
  void offset;
}

// @ts-expect-error no JavaScript constructor
new Program();
// @ts-expect-error no JavaScript constructor
new Fonts();
// @ts-expect-error userPassword is required
program.render({ encryption: { ownerPassword: 'o' } });
// @ts-expect-error family is required
Fonts.load([{ data: Buffer.alloc(0) }]);
// @ts-expect-error others is required
appendPdf(Buffer.alloc(0));
// @ts-expect-error the template is a string
compile(Buffer.alloc(0));
// @ts-expect-error pdfA is a boolean
render('', { pdfA: 1 });

void [header, pages, line, kind, merged];
