/// <reference types="node" />
// Types of the addon's JavaScript surface. Every call is synchronous. Engine failures are thrown
// as an Error whose `code` is "GenericFailure" and whose `message` is "VELLOX_PDF_ERR:" followed
// by the JSON text of an `EncodedError`; argument conversion failures are thrown as an Error
// whose `code` is the Node-API status name ("InvalidArg", "StringExpected", "NumberExpected",
// "BooleanExpected", "GenericFailure") and whose message names the record and property.

/** Bytes: a Node.js Buffer (any typed array view is accepted). */
export type Bytes = Buffer | Uint8Array;

/** Options of `compile`. A member of the wrong type makes the whole value read as the defaults. */
export interface JsCompileOptions {
  /** Partial name to template source, for include, import and extends. */
  partials?: Record<string, string>;
  /** "lenient" or "empty" render undefined values as empty; anything else is strict. */
  missingPolicy?: string | null;
  /** Nesting limit of include, import and macro recursion, 0 to 4294967295; 0 is the default. */
  includeMaxDepth?: number | null;
}

/** A font file registered under a family name. */
export interface JsFont {
  data: Bytes;
  family: string;
  /** CSS weight, at most 65535; 400 when absent. */
  weight?: number;
  /** False when absent. */
  italic?: boolean;
}

/** An image that templates, background images and image watermarks name. */
export interface JsImage {
  name: string;
  /** PNG or JPEG bytes. */
  data: Bytes;
}

/** Document information. */
export interface DocMeta {
  title?: string;
  author?: string;
  subject?: string;
  keywords?: string;
  /**
   * Unix time in seconds, finite. A year past 9999 is written as 9999; a date beyond year 32767
   * (milliseconds given by mistake, for example) as 2000-01-01.
   */
  creationDate?: number;
}

/** A text watermark, or an image watermark when `image` is given. */
export interface JsWatermark {
  /** "DRAFT" when absent. */
  text?: string;
  /** "#rrggbb" or "rrggbb"; grey when absent or unreadable. */
  color?: string;
  /** The name of an entry of `RenderOptions.images`. */
  image?: string;
  /** 0 to 1. */
  opacity?: number;
  /** Degrees. */
  angle?: number;
  tiled?: boolean;
}

/**
 * AES-256 encryption. Every permission is granted when absent. Passwords longer than 127 bytes
 * of UTF-8 count up to byte 127, as readers count them.
 */
export interface JsEncryption {
  userPassword: string;
  ownerPassword?: string;
  print?: boolean;
  modify?: boolean;
  copy?: boolean;
  annotate?: boolean;
  fillForms?: boolean;
  /** Accepted, but extraction for accessibility is always allowed: writers must allow it. */
  accessibility?: boolean;
  assemble?: boolean;
  highQualityPrint?: boolean;
}

/** Options of a render. Every field is optional; unlisted properties are ignored. */
export interface RenderOptions {
  /**
   * The template's root context: any value with a JSON form, nested at most 1,000 levels. An
   * object with a `toJSON` method stands for what it returns, as in JSON.stringify, so a Date
   * is its ISO text. A typed array or Buffer is read as the list of its element values.
   */
  data?: unknown;
  /** The author style sheet. */
  css?: string;
  /** Caller fonts; ignored (but still checked) when a `Fonts` object is passed. */
  fonts?: JsFont[];
  images?: JsImage[];
  meta?: DocMeta;
  watermark?: JsWatermark;
  /** Seconds since the epoch that the template function now() returns; finite. */
  now?: number;
  /** PDF/A-2B output. Cannot be combined with `encryption`, `cmyk` or a non-empty `appendPdfs`. */
  pdfA?: boolean;
  /** PDF/UA-1 tagging. Cannot be combined with a non-empty `appendPdfs`. */
  pdfUa?: boolean;
  /** Document language, such as "en-GB". */
  lang?: string;
  cmyk?: boolean;
  encryption?: JsEncryption;
  /** PDF files whose pages follow the rendered ones. */
  appendPdfs?: Bytes[];
}

export type DiagnosticCode =
  | 'UnsupportedCss'
  | 'NonScalarInterpolation'
  | 'RawOutput'
  | 'RegionOverflow'
  | 'NotdefGlyph'
  | 'FootnoteConvergence'
  | 'UndrawableImage'
  | 'PastPageEdge';

/** A non-fatal finding of a render. */
export interface JsDiagnostic {
  code: DiagnosticCode;
  message: string;
  line: number;
  col: number;
}

export interface RenderResult {
  pdf: Buffer;
  /** In the order they arose. */
  diagnostics: JsDiagnostic[];
  /** Pages the render produced; appended pages are not counted. */
  pageCount: number;
}

export type ErrorCode =
  | 'TemplateSyntax'
  | 'UnknownFilter'
  | 'UndefinedValue'
  | 'IncludeDepthExceeded'
  | 'UnknownElement'
  | 'Render';

/** The JSON after "VELLOX_PDF_ERR:" in the message of a thrown engine error. */
export interface EncodedError {
  code: ErrorCode;
  message: string;
  span: { line: number; col: number; byteOffset: number };
}

/** A compiled template; made only by `compile`, reusable for any number of renders. */
export declare class Program {
  private constructor();
  render(options?: RenderOptions | null, fonts?: Fonts | null): RenderResult;
  /** Whether the template has a running-header region. */
  hasHeader(): boolean;
  /** Whether the template has a running-footer region. */
  hasFooter(): boolean;
}

/** A reusable font set: the caller's fonts plus the built-in faces. */
export declare class Fonts {
  private constructor();
  /** Fonts whose data is no usable font are left out without an error. */
  static load(fonts: JsFont[]): Fonts;
}

/** Compiles a template. A positional array [partials, missingPolicy, includeMaxDepth] is read too. */
export declare function compile(
  template: string,
  options?: JsCompileOptions | [JsCompileOptions['partials']?, JsCompileOptions['missingPolicy']?, JsCompileOptions['includeMaxDepth']?] | null,
): Program;

/** Compiles with default options and renders once. */
export declare function render(template: string, options?: RenderOptions | null, fonts?: Fonts | null): RenderResult;

/**
 * `base` followed by the pages of every file of `others`, in order, as a new PDF file. The base's
 * named destinations are kept, so its own links still work; what else hung off the inputs'
 * catalogs (outlines, the other files' named destinations, structure trees, forms) is not kept.
 */
export declare function appendPdf(base: Bytes, others: Bytes[]): Buffer;
