'use strict';
// The record readers of render options, fonts and results, through the test-only probe addon
// (the exports that read these records call the same readers).
const test = require('node:test');
const assert = require('node:assert/strict');
const { probe, probeSkip } = require('./helpers');

const read = (options) => JSON.parse(probe.readRenderOptions(options));

function assertFails(fn, { code, message, endsWith }) {
  assert.throws(fn, (err) => {
    assert.equal(err.code, code, err.message);
    if (message !== undefined) assert.equal(err.message, message);
    if (endsWith !== undefined) assert.ok(err.message.endsWith(endsWith), `${err.message} should end with ${endsWith}`);
    return true;
  });
}

const font = (extra) => ({ data: Buffer.from([1, 2]), family: 'Body', ...extra });

test('absent options and every field read', { skip: probeSkip }, () => {
  assert.deepEqual(read({}), {
    data: null, css: null, now: null, pdfA: null, pdfUa: null, lang: null, cmyk: null,
  });
  const full = read({
    data: { b: 1, a: [true, null, 'x'] },
    css: 'p{}',
    fonts: [font({ weight: 700, italic: true })],
    images: [{ name: 'logo', data: Buffer.from([255]) }],
    meta: { title: 'T', author: 'A', subject: 'S', keywords: 'K', creationDate: 1700000000 },
    watermark: { text: 'X', color: '#ff0000', image: 'logo', opacity: 0.5, angle: 30, tiled: true },
    now: -5,
    pdfA: true,
    pdfUa: false,
    lang: 'de',
    cmyk: true,
    encryption: { userPassword: 'u', ownerPassword: 'o', print: false },
    appendPdfs: [Buffer.from('%P')],
    Data: 'ignored', pdfa: 'ignored', margin: 'ignored',
  });
  assert.deepEqual(Object.keys(full.data), ['b', 'a']);
  assert.deepEqual(full.fonts, [{ data: '0102', family: 'Body', weight: 700, italic: true }]);
  assert.deepEqual(full.images, [{ name: 'logo', data: 'ff' }]);
  assert.equal(full.meta.creationDate, 1700000000);
  assert.deepEqual(full.watermark, { text: 'X', color: '#ff0000', image: 'logo', opacity: 0.5, angle: 30, tiled: true });
  assert.equal(full.now, -5);
  assert.deepEqual(full.encryption, {
    userPassword: 'u', ownerPassword: 'o', print: false, modify: null, copy: null, annotate: null,
    fillForms: null, accessibility: null, assemble: null, highQualityPrint: null,
  });
  assert.deepEqual(full.appendPdfs, ['2550']);
});

test('properties are read in their fixed order and the first failure stops the reading', { skip: probeSkip }, () => {
  const order = ['data', 'css', 'fonts', 'images', 'meta', 'watermark', 'now', 'pdfA', 'pdfUa', 'lang', 'cmyk', 'encryption', 'appendPdfs'];
  const seen = [];
  const options = new Proxy({}, { get(_, key) { seen.push(key); return undefined; } });
  read(options);
  assert.deepEqual(seen, order);

  seen.length = 0;
  const failing = new Proxy({}, { get(_, key) { seen.push(key); return key === 'now' ? 'soon' : undefined; } });
  assertFails(() => read(failing), { code: 'NumberExpected', endsWith: ' on RenderOptions.now' });
  assert.deepEqual(seen, order.slice(0, order.indexOf('now') + 1));
});

test('wrong kinds fail with the reading status and the property suffix', { skip: probeSkip }, () => {
  const cases = [
    [{ css: null }, 'StringExpected', ' on RenderOptions.css'],
    [{ css: 5 }, 'StringExpected', ' on RenderOptions.css'],
    [{ pdfA: 1 }, 'BooleanExpected', ' on RenderOptions.pdfA'],
    [{ pdfUa: 'yes' }, 'BooleanExpected', ' on RenderOptions.pdfUa'],
    [{ cmyk: null }, 'BooleanExpected', ' on RenderOptions.cmyk'],
    [{ lang: 1 }, 'StringExpected', ' on RenderOptions.lang'],
    [{ now: '1' }, 'NumberExpected', ' on RenderOptions.now'],
    [{ fonts: {} }, 'InvalidArg', ' on RenderOptions.fonts'],
    [{ images: 'x' }, 'InvalidArg', ' on RenderOptions.images'],
    [{ appendPdfs: ['x'] }, 'InvalidArg', ' on RenderOptions.appendPdfs'],
    [{ appendPdfs: null }, 'InvalidArg', ' on RenderOptions.appendPdfs'],
    [{ meta: { title: 1 } }, 'StringExpected', ' on DocMeta.title on RenderOptions.meta'],
    [{ meta: { creationDate: 'x' } }, 'NumberExpected', ' on DocMeta.creationDate on RenderOptions.meta'],
    [{ watermark: { opacity: '1' } }, 'NumberExpected', ' on JsWatermark.opacity on RenderOptions.watermark'],
    [{ watermark: { tiled: 1 } }, 'BooleanExpected', ' on JsWatermark.tiled on RenderOptions.watermark'],
    [{ encryption: { userPassword: 'u', fillForms: 0 } }, 'BooleanExpected', ' on JsEncryption.fillForms on RenderOptions.encryption'],
    [{ fonts: [font(), font({ weight: 70000 })] }, 'GenericFailure', ' on JsFont.weight on RenderOptions.fonts'],
    [{ fonts: [font({ italic: 'no' })] }, 'BooleanExpected', ' on JsFont.italic on RenderOptions.fonts'],
    [{ fonts: [font({ data: 'abc' })] }, 'InvalidArg', ' on JsFont.data on RenderOptions.fonts'],
    [{ images: [{ name: 1, data: Buffer.alloc(1) }] }, 'StringExpected', ' on JsImage.name on RenderOptions.images'],
    [{ meta: null }, 'InvalidArg', ' on RenderOptions.meta'],
    [{ fonts: [null] }, 'InvalidArg', ' on RenderOptions.fonts'],
  ];
  for (const [options, code, suffix] of cases) {
    assertFails(() => read(options), { code, endsWith: suffix });
  }
});

test('a time that is not finite is refused rather than read as 0', { skip: probeSkip }, () => {
  for (const bad of [Infinity, -Infinity, NaN]) {
    assertFails(() => read({ now: bad }), { code: 'InvalidArg', endsWith: 'a finite number is expected on RenderOptions.now' });
    assertFails(() => read({ meta: { creationDate: bad } }),
      { code: 'InvalidArg', endsWith: ' on DocMeta.creationDate on RenderOptions.meta' });
  }
  assert.equal(read({ now: 1.9 }).now, 1);
  assert.equal(read({ now: -0 }).now, 0);
});

test('data takes the JSON form of its values, toJSON included, as JSON.stringify does', { skip: probeSkip }, () => {
  const issued = new Date(Date.UTC(2024, 1, 29, 13, 5, 9, 250));
  const keys = [];
  const keyed = { toJSON(key) { keys.push(key); return `for ${key}`; } };
  const data = {
    issued,
    invalid: new Date(NaN),
    list: [issued, keyed],
    keyed,
    nested: { toJSON: () => ({ inner: issued, keyed }) },
    dropped: { toJSON: () => undefined },
    own: { toJSON: 'not a function', x: 1 },
  };
  const expected = JSON.parse(JSON.stringify(data));
  keys.length = 0;
  assert.deepEqual(read({ data }).data, expected);
  assert.deepEqual(keys, ['1', 'keyed', 'keyed']);
  assert.equal(read({ data }).data.issued, '2024-02-29T13:05:09.250Z');
  // The data value itself is asked with the empty key; what toJSON returns is not asked again.
  keys.length = 0;
  assert.equal(read({ data: keyed }).data, 'for ');
  assert.deepEqual(read({ data: { a: { toJSON: () => ({ b: keyed }) } } }).data, { a: { b: 'for b' } });
  assert.deepEqual(keys, ['', 'b']);
  // Typed arrays keep their element lists (a Buffer's own toJSON would make a record of it).
  assert.deepEqual(read({ data: { b: Buffer.from([1, 2]) } }).data, { b: { bytes: [1, 2], subtype: 2 } });
});

test('a toJSON that throws, loops or gives no JSON form fails the reading', { skip: probeSkip }, () => {
  const boom = new RangeError('from toJSON');
  assert.throws(() => read({ data: { d: { toJSON() { throw boom; } } } }), (err) => err === boom);
  assertFails(() => read({ data: [{ toJSON: () => undefined }] }),
    { code: 'InvalidArg', endsWith: 'undefined as an array element has no JSON form on RenderOptions.data' });
  assertFails(() => read({ data: { f: { toJSON: () => () => 1 } } }),
    { code: 'InvalidArg', endsWith: 'a function has no JSON form on RenderOptions.data' });
  // Each toJSON returns a new object that holds the next one: the nesting limit ends it.
  const endless = { toJSON() { return { next: endless }; } };
  assertFails(() => read({ data: endless }), { code: 'InvalidArg', endsWith: 'or cyclic, has no JSON form on RenderOptions.data' });
  // A toJSON that returns its own object is not called again: the method is then a member,
  // which has no JSON form.
  const itself = { toJSON() { return itself; } };
  assertFails(() => read({ data: { itself } }), { code: 'InvalidArg', endsWith: 'a function has no JSON form on RenderOptions.data' });
});

test('missing required fields', { skip: probeSkip }, () => {
  const cases = [
    [{ encryption: {} }, 'Missing field `userPassword` on RenderOptions.encryption'],
    [{ encryption: 'x' }, 'Missing field `userPassword` on RenderOptions.encryption'],
    [{ fonts: [font(), font(), { data: Buffer.alloc(1) }] }, 'Missing field `family` on RenderOptions.fonts'],
    [{ fonts: [{ family: 'X' }] }, 'Missing field `data` on RenderOptions.fonts'],
    [{ images: [{ data: Buffer.alloc(1) }] }, 'Missing field `name` on RenderOptions.images'],
    [{ images: [{ name: 'x' }] }, 'Missing field `data` on RenderOptions.images'],
  ];
  for (const [options, message] of cases) assertFails(() => read(options), { code: 'InvalidArg', message });
  assertFails(() => probe.readFonts([{ data: Buffer.alloc(1) }]), { code: 'InvalidArg', message: 'Missing field `family`' });
});

test('lenient readings: primitives as records, nulls, truncated weights', { skip: probeSkip }, () => {
  assert.equal(read(5).css, null);
  assert.equal(read('text').css, null);
  assert.equal(read({ data: null }).data, null);
  assert.equal(read({ pdfA: undefined }).pdfA, null);
  assert.deepEqual(read({ encryption: { userPassword: '' } }).encryption.print, null);
  assert.equal(read({ fonts: [font({ weight: 400.9 })] }).fonts[0].weight, 400);
  assert.deepEqual(JSON.parse(probe.readFonts([])), []);
});

test('buffers are copied when read, before later getters can detach them', { skip: probeSkip }, () => {
  const storage = new ArrayBuffer(3);
  const data = Buffer.from(storage);
  data.set([7, 8, 9]);
  const detachingFont = {
    data,
    get family() {
      structuredClone(storage, { transfer: [storage] });
      return 'Body';
    },
  };
  assert.equal(data.length, 3);
  assert.deepEqual(read({ fonts: [detachingFont] }).fonts[0].data, '070809');
  assert.equal(data.length, 0);
});

test('exceptions thrown by getters propagate unchanged', { skip: probeSkip }, () => {
  const boom = new RangeError('from a getter');
  assert.throws(() => read({ get css() { throw boom; } }), (err) => err === boom);
  assert.throws(() => read({ data: { get x() { throw boom; } } }), (err) => err === boom);
});

test('data converts to JSON with bounded depth and no cycles', { skip: probeSkip }, () => {
  const nest = (levels) => { let v = 0; for (let i = 0; i < levels; i++) v = [v]; return v; };
  assert.equal(JSON.parse(probe.toJson(nest(1000))).length, 1);
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  const failures = [
    ['cycle', { data: cyclic }],
    ['too deep', { data: nest(1001) }],
    ['function', { data: { f() {} } }],
    ['symbol', { data: [Symbol('s')] }],
    ['BigInt', { data: 1n }],
    ['NaN', { data: NaN }],
    ['Infinity', { data: { x: -Infinity } }],
    ['undefined element', { data: [1, undefined] }],
    ['hole', { data: [1, , 2] }], // eslint-disable-line no-sparse-arrays
  ];
  for (const [name, options] of failures) {
    assert.throws(() => read(options), (err) => {
      assert.equal(err.code, 'InvalidArg', name);
      assert.ok(err.message.endsWith(' on RenderOptions.data'), `${name}: ${err.message}`);
      return true;
    }, name);
  }
  const sym = Symbol('skip');
  const value = { z: 1, a: undefined, [sym]: 2, 10: 'n', m: { deep: [null, 'x', false] } };
  Object.defineProperty(value, 'hidden', { value: 1, enumerable: false });
  assert.equal(probe.toJson(value), '{"10":"n","z":1,"m":{"deep":[null,"x",false]}}');
});

test('a typed array or Buffer converts like an array of its elements', { skip: probeSkip }, () => {
  const arrays = [
    new Uint8Array([0, 1, 255]),
    new Uint8ClampedArray([7]),
    new Int8Array([-128, 127]),
    new Int16Array([-32768, 5]),
    new Uint16Array([65535]),
    new Int32Array([-2147483648, 2147483647]),
    new Uint32Array([4294967295, 0]),
    new Float32Array([0.5, -1.25, 3]),
    new Float64Array([1e300, -0.1, 4294967296]),
    new BigInt64Array(0),
    Buffer.from('hi'),
    new Uint8Array(new ArrayBuffer(8), 2, 3),
  ];
  for (const array of arrays) {
    assert.equal(probe.toJson({ a: array }), probe.toJson({ a: Array.from(array) }), array.constructor.name);
  }
  for (const array of [new Float64Array([1, NaN]), new Float32Array([Infinity]), new BigUint64Array([1n])]) {
    assert.throws(() => read({ data: { a: array } }), (err) => {
      assert.equal(err.code, 'InvalidArg', array.constructor.name);
      assert.ok(err.message.endsWith(' on RenderOptions.data'), err.message);
      return true;
    });
  }
});

test('numbers become unsigned, signed or float JSON numbers', { skip: probeSkip }, () => {
  const cases = [
    [0, 'unsigned'], [-0, 'unsigned'], [3, 'unsigned'], [4294967295, 'unsigned'], [3.0, 'unsigned'],
    [4294967296, 'float'], [-1, 'signed'], [-2147483648, 'signed'], [-2147483649, 'float'], [2.5, 'float'],
  ];
  for (const [number, kind] of cases) assert.equal(probe.jsonNumberKind(number), kind, String(number));
});

test('a render result becomes a plain object with fixed properties', { skip: probeSkip }, () => {
  const result = probe.writeRenderResult();
  assert.deepEqual(Object.keys(result), ['pdf', 'diagnostics', 'pageCount']);
  assert.ok(Buffer.isBuffer(result.pdf));
  assert.equal(result.pdf.toString(), '%PDF');
  assert.deepEqual(result.diagnostics, [
    { code: 'NotdefGlyph', message: 'first', line: 3, col: 7 },
    { code: 'RegionOverflow', message: 'second', line: 0, col: 0 },
  ]);
  assert.deepEqual(Object.keys(result.diagnostics[0]), ['code', 'message', 'line', 'col']);
  assert.equal(result.pageCount, 2);
});
