'use strict';
// The live show as a visitor meets it: it starts on a click or a key; the picture is enlarged by
// the largest whole factor of device pixels that fits, sharp, centred on black; F and a double
// click toggle full screen; Escape (or full screen left by the browser's own way) fades out and
// ends with the banner's five lines and an offer to play again; and a hidden tab holds the
// timeline where its sound stands.

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function status(page) {
  return page.evaluate(() => quillorTest.status());
}

// The banner's five lines, each 40 characters: a frame of '#', the name and a credit, a web
// address, a distribution note, and the frame again; and the offer to play again, focused.
async function assertBannerShown(page) {
  const banner = (await page.$eval('#banner', (pre) => pre.textContent)).split('\n').filter((line) => line !== '');
  assert.equal(banner.length, 5);
  for (const line of banner) assert.equal(line.length, 40, line);
  assert.equal(banner[0], '#'.repeat(40));
  assert.equal(banner[4], '#'.repeat(40));
  assert.ok(banner[1].startsWith('# Quillor - ') && banner[1].endsWith('#'), banner[1]);
  for (const line of banner.slice(2, 4)) assert.ok(line.startsWith('#  ') && line.endsWith('#'), line);
  assert.equal(await page.$eval('#screen', (canvas) => canvas.hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
}

async function assertLastPictureBlack(page) {
  const last = h.fromBase64(await page.evaluate(() => quillorTest.pixels()));
  assert.ok(last.every((value, i) => i % 4 === 3 || value === 0), 'the last picture is black');
}

async function started(browser, url, how = 'click', options) {
  const page = await h.openPage(browser, url, options);
  assert.equal(await h.state(page), 'ready');
  if (how === 'click') await page.click('#intro');
  else await page.keyboard.press(how);
  await h.waitForState(page, 'running');
  return page;
}

test('the live show', async (t) => {
  const { server, browser } = await h.serveAndLaunch(t);

  await t.test('starts on a click or on a key, and runs on the sound\'s clock', async () => {
    for (const how of ['click', 'Space', 'Enter']) {
      const page = await started(browser, server.url, how);
      await delay(1500);
      // The music leads tick 0 by half a second; then 100.015 ticks a second. The shown tick may
      // lag that by the output's latency, the worklet's report and a pass, a few ticks, and by
      // more on a busy machine; it never runs ahead.
      const { tick, seconds } = await status(page);
      const expected = (seconds - 0.5) * 100.015;
      assert.ok(tick <= expected + 1 && tick >= expected - 40, `${how}: tick ${tick} ${seconds} s after the start`);
      assert.equal(await page.$eval('#screen', (canvas) => canvas.hidden), false);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  // The factor is whole in device pixels: floor(min(width × ratio / 320, height × ratio / 240)),
  // and the picture's corner sits on a whole device pixel.
  await t.test('the picture fills the window by the largest whole factor, centred on black', async () => {
    const cases = [
      // viewport, device pixel ratio: CSS size and corner
      { width: 1000, height: 760, ratio: 1, size: [960, 720], corner: [20, 20] },      // factor 3
      { width: 640, height: 480, ratio: 1, size: [640, 480], corner: [0, 0] },         // factor 2
      { width: 700, height: 300, ratio: 1, size: [320, 240], corner: [190, 30] },      // factor 1: 300 / 240
      { width: 300, height: 200, ratio: 1, size: [320, 240], corner: [0, 0] },         // never below 1
      { width: 800, height: 600, ratio: 2, size: [800, 600], corner: [0, 0] },         // 1600 x 1200: factor 5
      // 1500 x 1050 device pixels: factor 4, 1280 x 960 of them, 110 and 45 to the corner.
      { width: 1000, height: 700, ratio: 1.5, size: [1280 / 1.5, 640], corner: [110 / 1.5, 30] },
    ];
    for (const c of cases) {
      const page = await started(browser, server.url, 'click',
                                 { viewport: { width: c.width, height: c.height, deviceScaleFactor: c.ratio } });
      const shown = await page.$eval('#screen', (canvas) => {
        const box = canvas.getBoundingClientRect();
        return { size: [box.width, box.height], corner: [box.left, box.top], pixels: [canvas.width, canvas.height],
                 rendering: getComputedStyle(canvas).imageRendering,
                 backdrop: getComputedStyle(document.getElementById('stage')).backgroundColor };
      });
      const label = `${c.width}x${c.height} at ${c.ratio}`;
      for (const k of [0, 1]) {
        assert.ok(Math.abs(shown.size[k] - c.size[k]) < 0.01, `${label}: size ${shown.size}`);
        assert.ok(Math.abs(shown.corner[k] - c.corner[k]) < 0.01, `${label}: corner ${shown.corner}`);
      }
      assert.deepEqual(shown.pixels, [320, 240], label);
      assert.equal(shown.rendering, 'pixelated', label);
      assert.equal(shown.backdrop, 'rgb(0, 0, 0)', label);
      await page.close();
    }
  });

  await t.test('follows the window when it changes size', async () => {
    const page = await started(browser, server.url);
    await page.setViewport({ width: 640, height: 500 });
    await delay(200);
    const box = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().toJSON());
    assert.deepEqual([box.width, box.height, box.left, box.top], [640, 480, 0, 10]);
    await page.close();
  });

  await t.test('full screen on F and on a double click, and back on F', async () => {
    const page = await started(browser, server.url);
    const inFullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.equal(await inFullScreen(), 'stage');
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await delay(200);
    assert.equal(await h.state(page), 'running', 'leaving full screen by the page\'s own key goes on');
    await page.click('#screen', { count: 2 });
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.equal(await inFullScreen(), 'stage');
    // The browser's own way out of full screen (Escape there) ends the show.
    await page.evaluate(() => document.exitFullscreen());
    await h.waitForState(page, 'fading');
    await h.waitForState(page, 'ended');
    await page.close();
  });

  // fade_out(1) takes 64 steps, one a frame; at 60 passes a second, a little over a second.
  await t.test('Escape fades out and ends with the banner, and the show plays again', async () => {
    const page = await started(browser, server.url);
    await delay(1500);
    const escaped = Date.now();
    await page.keyboard.press('Escape');
    await h.waitForState(page, 'fading', 2000);
    await h.waitForState(page, 'ended');
    assert.ok(Date.now() - escaped >= 800, `the fade took ${Date.now() - escaped} ms`);
    // The last picture of the fade, left on the hidden canvas.
    await assertLastPictureBlack(page);
    await assertBannerShown(page);

    await page.click('#again');
    await h.waitForState(page, 'running');
    await delay(1000);
    const { tick } = await status(page);
    assert.ok(tick >= 0 && tick < 120, `a new show from tick 0, at tick ${tick} a second later`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // The timeline taken on to tick 20300 by the test: the finale's fade reaches black at tick
  // 20340, and the first pass at or after 20350, half a second after the skip, ends the show.
  await t.test('the end of the timeline ends the live show with the banner', async () => {
    const page = await started(browser, server.url);
    await page.evaluate(() => quillorTest.skipTo(20300));
    const skipped = Date.now();
    await delay(100);
    const { tick } = await status(page);
    assert.ok(tick >= 20300 && tick < 20350, `tick ${tick} just after the skip`);
    await h.waitForState(page, 'ended', 10000);
    assert.ok(Date.now() - skipped >= 300, `the end came ${Date.now() - skipped} ms after tick 20300`);
    await assertLastPictureBlack(page);
    await assertBannerShown(page);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // A hidden tab draws no frames; its sound pauses with it, so the timeline read from the sound
  // neither runs ahead nor skips: after three hidden seconds it goes on from where it stood.
  await t.test('a hidden tab holds the timeline where its sound stands', async () => {
    const page = await started(browser, server.url);
    await delay(1500);
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden);
    const hidden = await status(page);
    await delay(3000);
    const later = await status(page);
    assert.ok(later.played - hidden.played < 48000 / 4, `${later.played - hidden.played} frames played while hidden`);
    assert.ok(later.tick - hidden.tick < 25, `the tick went from ${hidden.tick} to ${later.tick} while hidden`);
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden);
    await delay(1000);
    const shown = await status(page);
    assert.ok(shown.tick - later.tick > 50 && shown.tick - later.tick < 150,
              `a second after coming back the tick went from ${later.tick} to ${shown.tick}`);
    await other.close();
    await page.close();
  });
});
