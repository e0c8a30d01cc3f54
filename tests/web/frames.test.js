'use strict';
// The page's picture against quillor-capture's. Both draw the passes a machine drawing 60 a
// second would make, from tick 0 (the trails, the stages and the pace counters depend on every
// pass before); the frame of a tick is the first pass at or after it, read back from the page's
// canvas and from the capture's PNG, both decoded by the browser. Where no scene draws a random
// number the two are equal byte for byte; where one does, the browser's rand() is not the C
// library's the capture runs on, and the frame keeps the lit share the capture shows with its
// own seeds.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const width = 320;
const height = 240;

// Every stretch of the timeline that no random draw reaches: the logo at full level, the first
// fans, the three orbits (the random drops and scatter have faded by then), the plane fading
// in and split, the second fans over the squares, the finale and its fade to black.
const exactTicks = [300, 1000, 6000, 7500, 9000, 10500, 11700, 13500, 17000, 20000, 20345];
// The radiating lines over the fans, the lines alone, and the scatter of sprites.
const randomTicks = [1500, 3000, 4400];
const captureSeeds = [1, 2, 3, 4, 5, 6, 7, 8];
const pageSeed = 1;

function pngName(tick) {
  return `${String(tick).padStart(5, '0')}.png`;
}

function litShare(rgba) {
  let lit = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] || rgba[i + 1] || rgba[i + 2]) ++lit;
  return lit / (width * height);
}

// The page's frames of the ticks, passes at the capture's schedule run in the page, the canvas
// read back after the pass of each tick.
function pageFrames(page, seed, ticks) {
  const schedule = ticks.map((wanted) => {
    let pass = 0;
    while (h.passTick(pass) < wanted) ++pass;
    return pass;
  });
  const passTicks = Array.from({ length: schedule[schedule.length - 1] + 1 }, (_, k) => h.passTick(k));
  return page.evaluate((seed, schedule, passTicks) => {
    quillorTest.begin(seed);
    const frames = [];
    let done = 0;
    for (const last of schedule) {
      quillorTest.passes(passTicks.slice(done, last + 1));
      done = last + 1;
      frames.push(quillorTest.pixels());
    }
    return frames;
  }, seed, schedule, passTicks).then((frames) => frames.map(h.fromBase64));
}

// A PNG as the browser decodes it, RGBA.
function decodedPng(page, url) {
  return page.evaluate(async (url) => {
    const picture = await createImageBitmap(await (await fetch(url)).blob(),
                                            { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    canvas.getContext('2d').drawImage(picture, 0, 0);
    const data = canvas.getContext('2d').getImageData(0, 0, picture.width, picture.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  }, url).then(h.fromBase64);
}

function differingPixels(ours, theirs) {
  let count = 0;
  let first = -1;
  for (let i = 0; i < ours.length; i += 4) {
    const same = ours[i] === theirs[i] && ours[i + 1] === theirs[i + 1] && ours[i + 2] === theirs[i + 2];
    if (!same || ours[i + 3] !== 255) {
      if (first < 0) first = i / 4;
      ++count;
    }
  }
  return { count, first: first < 0 ? null : { x: first % width, y: Math.floor(first / width) } };
}

test('the page draws the capture\'s frames', async (t) => {
  const dumps = {};
  const served = {};
  for (const seed of captureSeeds) {
    dumps[seed] = h.temporaryDirectory(`capture-${seed}`);
    const ticks = seed === pageSeed ? [...exactTicks, ...randomTicks] : randomTicks;
    h.runCapture(['--dump', dumps[seed], '--at', [...ticks].sort((a, b) => a - b).join(','), '--seed', String(seed)]);
    for (const tick of ticks) {
      served[`/capture/${seed}/${pngName(tick)}`] = fs.readFileSync(path.join(dumps[seed], pngName(tick)));
    }
  }
  const { server, browser } = await h.serveAndLaunch(t, served);
  const page = await h.openPage(browser, server.url);
  assert.equal(await h.state(page), 'ready');

  await t.test('byte for byte where no scene draws a random number', async () => {
    const frames = await pageFrames(page, pageSeed, exactTicks);
    for (const [k, tick] of exactTicks.entries()) {
      const capture = await decodedPng(page, `/capture/${pageSeed}/${pngName(tick)}`);
      assert.deepEqual(differingPixels(frames[k], capture), { count: 0, first: null }, `tick ${tick}`);
    }
  });

  // With eight seeds the capture's shares spread by 1 to 4 points of the screen; the page's, one
  // more draw of the same scenes, must fall within that spread widened by half of it each way.
  await t.test('the lit share of the capture where scenes draw random numbers', async () => {
    const frames = await pageFrames(page, pageSeed, randomTicks);
    for (const [k, tick] of randomTicks.entries()) {
      const shares = [];
      for (const seed of captureSeeds) {
        shares.push(litShare(await decodedPng(page, `/capture/${seed}/${pngName(tick)}`)));
      }
      const low = Math.min(...shares);
      const high = Math.max(...shares);
      const margin = (high - low) / 2;
      const share = litShare(frames[k]);
      assert.ok(share >= low - margin && share <= high + margin,
                `tick ${tick}: the page lights ${share.toFixed(4)} of the screen, ` +
                `the capture ${low.toFixed(4)} to ${high.toFixed(4)}`);
    }
  });

  // The finale ends the timeline on the first pass at or after tick 20350, and no earlier one.
  await t.test('the finale ends the timeline at tick 20350', async () => {
    const ended = await page.evaluate(() => {
      quillorTest.begin(1);
      return [quillorTest.passes([5000, 15000, 20349]), quillorTest.passes([20350])];
    });
    assert.deepEqual(ended, [false, true]);
  });

  assert.deepEqual(page.errors, []);
});
