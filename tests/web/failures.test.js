'use strict';
// What keeps the page from showing the demo is said on it, in one line that names the cause,
// instead of a blank canvas: a browser without WebAssembly (or its vectors) or Web Audio, a data file
// missing, cut short, of another password or without what the scenes need, an engine missing.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

function testDatafile(variant, password) {
  const file = path.join(h.temporaryDirectory('data'), 'quillor.dat');
  execFileSync(process.env.QUILLOR_TEST_DATAFILE, [file, variant, password]);
  return fs.readFileSync(file);
}

test('failures are said on the page', async (t) => {
  const data = fs.readFileSync(process.env.QUILLOR_DATA);
  const password = process.env.QUILLOR_DAT_PASSWORD;
  const otherPassword = password === '137' ? '138' : '137';
  const cases = [
    { what: 'no WebAssembly', beforeLoad: () => delete window.WebAssembly, says: /cannot run WebAssembly/ },
    // A browser whose WebAssembly validates no vector instruction.
    { what: 'no WebAssembly vectors', beforeLoad: () => { WebAssembly.validate = () => false; },
      says: /cannot run WebAssembly with its vector instructions/ },
    { what: 'no Web Audio worklets', beforeLoad: () => delete window.AudioWorkletNode, says: /Web Audio/ },
    { what: 'the data file missing', replaced: { '/quillor.dat': null },
      says: /quillor\.dat could not be fetched: 404/ },
    { what: 'the data file cut short', replaced: { '/quillor.dat': data.subarray(0, Math.floor(data.length * 0.6)) },
      says: /quillor\.dat cannot be loaded: damaged/ },
    { what: 'a data file of another password',
      replaced: { '/quillor.dat': testDatafile('meets-contract', otherPassword) },
      says: /quillor\.dat cannot be loaded: .*another password/ },
    { what: 'a data file without what the scenes need',
      replaced: { '/quillor.dat': testDatafile('breaks-contract', password) },
      says: /quillor\.dat cannot be loaded: not the demo's data: entry 2/ },
    { what: 'the engine missing', replaced: { '/quillor-engine.wasm': null }, says: /engine .* could not be loaded/ },
  ];
  const browser = await h.launchBrowser();
  t.after(() => browser.close());
  for (const c of cases) {
    await t.test(c.what, async () => {
      const server = await h.serve(c.replaced);
      const page = await h.openPage(browser, server.url, { beforeLoad: c.beforeLoad });
      assert.equal(await h.state(page), 'failed');
      const shown = await page.evaluate(() => ({
        failure: document.getElementById('failure').hidden ? null : document.getElementById('failure').textContent,
        prompt: document.getElementById('prompt').hidden,
        canvas: document.getElementById('screen').hidden,
      }));
      assert.match(shown.failure, c.says);
      assert.ok(!shown.failure.includes('\n'), 'one line');
      assert.deepEqual([shown.prompt, shown.canvas], [true, true], 'no prompt to start, no canvas');
      // A click does not start a show that cannot run.
      await page.click('#intro');
      assert.equal(await h.state(page), 'failed');
      await page.close();
      await server.close();
    });
  }
});
