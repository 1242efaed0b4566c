'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const addon = require('../..');

test('classes have no JavaScript constructor', () => {
  for (const Class of [addon.Program, addon.Fonts]) {
    assert.throws(() => new Class(), (err) => {
      assert.equal(err.message, 'Class contains no `constructor`, can not new it!');
      assert.equal(err.code, undefined);
      return true;
    });
  }
});
