'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const addon = require('../..');

test('the module exports its functions and classes in order', () => {
  assert.deepEqual(Object.keys(addon), ['Fonts', 'Program', 'compile', 'appendPdf']);
  assert.equal(typeof addon.Fonts.load, 'function');
  for (const name of ['compile', 'appendPdf']) assert.equal(typeof addon[name], 'function');
  assert.equal(addon.compile.name, 'compile');
  assert.equal(addon.appendPdf.name, 'appendPdf');
});

test('Program methods are writable, enumerable and configurable', () => {
  const names = Object.getOwnPropertyNames(addon.Program.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(names, ['hasFooter', 'hasHeader']);
  for (const name of names) {
    const d = Object.getOwnPropertyDescriptor(addon.Program.prototype, name);
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true], name);
  }
});

test('classes have no JavaScript constructor', () => {
  for (const Class of [addon.Program, addon.Fonts]) {
    assert.throws(() => new Class(), (err) => {
      assert.equal(err.message, 'Class contains no `constructor`, can not new it!');
      assert.equal(err.code, undefined);
      return true;
    });
    class Derived extends Class {}
    assert.throws(() => new Derived(), /can not new it/);
    assert.throws(() => Reflect.construct(Class, []), /can not new it/);
  }
});

test('collected programs and font sets are finalized without trouble', () => {
  const script = `
    const { compile, Fonts } = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    for (let round = 0; round < 20; round++) {
      for (let i = 0; i < 200; i++) compile('<t:running-header>H</t:running-header>' + i);
      for (let i = 0; i < 20; i++) Fonts.load([{ data: Buffer.alloc(8), family: 'F' }]);
      global.gc();
    }
    console.log('done');`;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(), 'done');
});

test('the addon works in worker threads, each with its own classes', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const addon = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    const program = addon.compile('<t:running-footer>F</t:running-footer>');
    let refused = false;
    try { new addon.Program(); } catch (err) { refused = true; }
    parentPort.postMessage({ footer: program.hasFooter(), isProgram: program instanceof addon.Program, refused });`;
  const result = await new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.deepEqual(result, { footer: true, isProgram: true, refused: true });
  // Programs of another thread's classes are not ours.
  assert.equal(addon.compile('<p></p>') instanceof addon.Program, true);
});
