'use strict';
// What the web page's tests share: the page's folder served by a static server of their own on
// 127.0.0.1 (with any of its files replaced or taken away, as a test asks), Debian's Chromium
// started headless on a profile of its own, the page opened and loaded, and the capture run for
// the frames and the sound the page must equal.
//   QUILLOR_WEB_SITE      the page's folder
//   QUILLOR_CAPTURE       quillor-capture
//   QUILLOR_DATA          the native build's quillor.dat
//   QUILLOR_DAT_PASSWORD  its packfile password
//   QUILLOR_TEST_DATAFILE quillor_test_datafile, which writes data files for the failures
//   CHROMIUM              the browser (default: chromium, found on the PATH)

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const site = process.env.QUILLOR_WEB_SITE;
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves the page's folder. `replaced` maps a path ('/quillor.dat') to the bytes served in its
// place, or to null for a file that is not there.
async function serve(replaced = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = name === '/' ? '/index.html' : name;
    let body = null;
    if (Object.prototype.hasOwnProperty.call(replaced, file)) {
      body = replaced[file];
    } else if (!file.includes('..') && fs.existsSync(path.join(site, file))) {
      body = fs.readFileSync(path.join(site, file));
    }
    if (body === null) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[path.extname(file)] || 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

function temporaryDirectory(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `quillor-web-${what}-`));
}

function onPath(program) {
  for (const directory of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(directory, program);
    if (directory && fs.existsSync(file)) return file;
  }
  return program;
}

// Chromium as the machine allows it headless: no network beyond the test's own server, a new
// empty profile, and no sandbox only where it runs as root, where the sandbox cannot start.
async function launchBrowser() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${temporaryDirectory('profile')}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || onPath('chromium'), args, headless: true });
}

// The page's server (with `replaced` as serve takes it) and a browser, both closed when the
// test `t` ends.
async function serveAndLaunch(t, replaced) {
  const server = await serve(replaced);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await server.close();
  });
  return { server, browser };
}

// Opens the page and waits until it has loaded or failed; page errors fail the test.
async function openPage(browser, url, { viewport = { width: 1000, height: 760 }, beforeLoad } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 30000 });
  page.errors = errors;
  return page;
}

function state(page) {
  return page.evaluate(() => document.body.dataset.state);
}

function waitForState(page, wanted, timeout = 30000) {
  return page.waitForFunction((s) => document.body.dataset.state === s, { timeout, polling: 50 }, wanted);
}

function runCapture(args) {
  return execFileSync(process.env.QUILLOR_CAPTURE,
                      [...args, '--data', process.env.QUILLOR_DATA, '--password', process.env.QUILLOR_DAT_PASSWORD],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
}

// The samples of a 16-bit PCM WAV file, as Int16Array.
function wavSamples(file) {
  const bytes = fs.readFileSync(file);
  let at = 12;
  while (bytes.toString('latin1', at, at + 4) !== 'data') at += 8 + bytes.readUInt32LE(at + 4);
  const size = bytes.readUInt32LE(at + 4);
  const data = bytes.subarray(at + 8, at + 8 + size);
  return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
}

function fromBase64(text) {
  return new Uint8Array(Buffer.from(text, 'base64'));
}

// The ticks of the passes a machine drawing 60 passes a second makes, as the capture schedules
// them: pass k at tick floor(k × 1193181 / 11930 / 60), the demo timer's 100.015 ticks a second.
function passTick(pass) {
  return Math.floor((pass * 1193181) / (11930 * 60));
}

module.exports = {
  serve, launchBrowser, serveAndLaunch, openPage, state, waitForState, runCapture, wavSamples, fromBase64, passTick,
  temporaryDirectory,
};
