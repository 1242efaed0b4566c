'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { compile, Program } = require('../..');
const { decodeError } = require('./helpers');

// A partial that fails to compile: whether compile throws shows whether partials were read.
const badPartials = { broken: '{% default %}' };
const partialsRead = (options) => {
  try {
    compile('<p>x</p>', options);
    return false;
  } catch (err) {
    assert.deepEqual(decodeError(err), {
      code: 'TemplateSyntax',
      message: '{% default %} outside of {% switch %}',
      span: { line: 0, col: 0, byteOffset: 0 },
    });
    return true;
  }
};

test('compile returns a Program for absent options', () => {
  for (const options of [[], [undefined], [null]]) {
    const program = compile('<p>{{ x }}</p>', ...options);
    assert.ok(program instanceof Program);
    assert.equal(program.hasHeader(), false);
  }
});

test('the template must be a string', () => {
  for (const template of [undefined, 5, null, Buffer.from('x'), { toString: () => 'x' }]) {
    assert.throws(() => compile(template), (err) => err.code === 'StringExpected');
  }
});

test('a compile error is thrown encoded', () => {
  assert.throws(() => compile('{% switch x %}text{% case 1 %}{% endswitch %}'), (err) => {
    const payload = decodeError(err);
    assert.equal(payload.code, 'TemplateSyntax');
    assert.equal(payload.message, 'text before first {% case %} in {% switch %}');
    return true;
  });
});

test('a running region without its closing tag is refused at the line of its start tag', () => {
  assert.throws(() => compile('<p>Body</p>\n<t:running-footer>\n<p>Footer</p>\n<p>More body</p>'), (err) => {
    assert.deepEqual(decodeError(err), {
      code: 'TemplateSyntax',
      message: '<t:running-footer> opened on line 2 has no closing </t:running-footer>',
      span: { line: 2, col: 0, byteOffset: 12 },
    });
    return true;
  });
});

test('a second running region, or one inside the other, is refused at the line of its start tag', () => {
  const cases = [
    ['second header', '<t:running-header>A</t:running-header>\n<p>Body</p>\n<t:running-header>B</t:running-header>',
      'running-header', 3, 51],
    ['footer inside the header', '<t:running-header>A\n<t:running-footer>F</t:running-footer></t:running-header>',
      'running-footer', 2, 20],
    ['header inside the footer', '<t:running-footer>F\n<t:running-header>A</t:running-header></t:running-footer>',
      'running-header', 2, 20],
  ];
  for (const [name, source, element, line, byteOffset] of cases) {
    assert.throws(() => compile(source), (err) => {
      assert.deepEqual(decodeError(err), {
        code: 'TemplateSyntax',
        message: `<t:${element}> on line ${line} would never be shown: a template has one running header and one running footer, neither inside the other`,
        span: { line, col: 0, byteOffset },
      }, name);
      return true;
    });
  }
});

test('one wrongly typed member discards the whole options value', () => {
  const cases = [
    ['valid object', { partials: badPartials }, true],
    ['extra key', { partials: badPartials, margin: 5 }, true],
    ['fractional depth', { partials: badPartials, includeMaxDepth: 2.5 }, false],
    ['negative depth', { partials: badPartials, includeMaxDepth: -1 }, false],
    ['depth above 32 bits', { partials: badPartials, includeMaxDepth: 5000000000 }, false],
    ['numeric policy', { partials: badPartials, missingPolicy: 3 }, false],
    ['non-string partial', { partials: { ...badPartials, other: 1 } }, false],
    ['valid policy and depth', { partials: badPartials, missingPolicy: 'LENIENT', includeMaxDepth: 4294967295 }, true],
    ['array by position', [badPartials, 'lenient', 3], true],
    ['array of four', [badPartials, 'lenient', 3, 4], false],
    ['string', 'partials', false],
    ['number', 5, false],
  ];
  for (const [name, options, read] of cases) assert.equal(partialsRead(options), read, name);
});

test('options without a JSON form throw InvalidArg before compiling', () => {
  const cases = [{ partials: { a() {} } }, { includeMaxDepth: NaN }, { missingPolicy: 1n }, [undefined]];
  for (const options of cases) {
    // The template is broken too; the options error must come first.
    assert.throws(() => compile('{% default %}', options), (err) => err.code === 'InvalidArg');
  }
});

test('hasHeader and hasFooter report the running regions', () => {
  const cases = [
    ['<p>body</p>', false, false],
    ['<t:running-header>H</t:running-header><p>body</p>', true, false],
    ['<p>body</p><t:running-footer>Page <t:page/></t:running-footer>', false, true],
    ['<t:running-footer>F</t:running-footer><t:running-header>H</t:running-header>', true, true],
  ];
  for (const [template, header, footer] of cases) {
    const program = compile(template);
    for (let i = 0; i < 2; i++) {
      assert.equal(program.hasHeader(), header, template);
      assert.equal(program.hasFooter(), footer, template);
    }
  }
});

test('Program methods require a Program made by compile', () => {
  const program = compile('<p></p>');
  const others = [{}, Object.create(Program.prototype), undefined, null, 5, Program, { __proto__: program }];
  for (const self of others) {
    for (const method of [Program.prototype.hasHeader, Program.prototype.hasFooter]) {
      assert.throws(() => method.call(self), (err) => {
        assert.equal(err.message, 'Failed to unwrap exclusive reference of `Program` type from napi value');
        assert.equal(err.code, 'InvalidArg');
        return true;
      });
    }
  }
});

test('error texts are escaped as compact JSON, non-ASCII letters left as they are', () => {
  const name = 'a"b\\c\té';
  assert.throws(() => compile('x', { partials: { [name]: '{% if %}' } }), (err) => {
    const json = err.message.slice('VELLOX_PDF_ERR:'.length);
    assert.ok(json.includes('a\\"b\\\\c\\té'), json);
    assert.match(json, /^\{"code":"TemplateSyntax","message":"[^\n]*","span":\{"line":\d+,"col":\d+,"byteOffset":\d+\}\}$/);
    const payload = decodeError(err);
    assert.equal(payload.code, 'TemplateSyntax');
    assert.ok(payload.message.includes(`(in ${name}:1)`), payload.message);
    assert.deepEqual(Object.keys(payload.span), ['line', 'col', 'byteOffset']);
    return true;
  });
});
