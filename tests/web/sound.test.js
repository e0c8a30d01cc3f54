'use strict';
// The page's sound against quillor-capture's WAV. Both mix the module of quillor.dat with the
// same player and mixer at 48,000 Hz, from half a second before tick 0; every sample must be
// the capture's, or one step of rounding from it.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness');

const rate = 48000;

function largestDifference(ours, theirs) {
  assert.equal(ours.length, theirs.length, 'the same number of samples');
  let largest = 0;
  let at = -1;
  for (let i = 0; i < ours.length; ++i) {
    const difference = Math.abs(ours[i] - theirs[i]);
    if (difference > largest) {
      largest = difference;
      at = i;
    }
  }
  return { largest, frame: at < 0 ? null : Math.floor(at / 2) };
}

function samples(bytes) {
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

test('the page plays the capture\'s sound', async (t) => {
  const directory = h.temporaryDirectory('sound');
  const { server, browser } = await h.serveAndLaunch(t);

  // What the live show sends to Web Audio, in the pieces its clock asks for, from the start:
  // four seconds, the half second before tick 0 and tick 0 to 350.
  await t.test('the live show\'s first four seconds', async () => {
    const frames = 4 * rate;
    h.runCapture(['--wav', path.join(directory, 'start.wav'), '--to', '400']);
    const capture = h.wavSamples(path.join(directory, 'start.wav')).subarray(0, 2 * frames);
    const page = await h.openPage(browser, server.url);
    await page.evaluate((frames) => quillorTest.recordSound(frames), frames);
    await page.click('#intro');
    await page.waitForFunction(() => quillorTest.recordedSound() !== null, { timeout: 30000, polling: 100 });
    const recorded = samples(h.fromBase64(await page.evaluate(() => quillorTest.recordedSound())));
    assert.ok(largestDifference(recorded, capture).largest <= 1, JSON.stringify(largestDifference(recorded, capture)));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // The finale lowers the digital volume in 65 steps of 10 ticks from tick 19701, to 0 on ticks
  // 20340 to 20349. The passes run at the capture's schedule, each followed by the 800 frames of
  // sound up to the next pass (48,000 / 60), as the capture mixes them.
  await t.test('the fade to silence at the end', async () => {
    const from = 19600;
    const to = 20349;
    h.runCapture(['--wav', path.join(directory, 'end.wav'), '--from', String(from), '--to', String(to)]);
    const capture = h.wavSamples(path.join(directory, 'end.wav'));
    let firstKept = 0;
    while (h.passTick(firstKept) < from) ++firstKept;
    let last = firstKept;
    while (h.passTick(last + 1) <= to) ++last;
    const passTicks = Array.from({ length: last + 1 }, (_, k) => h.passTick(k));
    const page = await h.openPage(browser, server.url);
    const kept = await page.evaluate((passTicks, firstKept) => {
      quillorTest.begin(1);
      for (let lead = 0; lead < 24000; lead += 800) quillorTest.sound(800);
      const pieces = [];
      for (const [k, tick] of passTicks.entries()) {
        quillorTest.passes([tick]);
        const piece = quillorTest.sound(800);
        if (k >= firstKept) pieces.push(piece);
      }
      return pieces;
    }, passTicks, firstKept);
    const ours = new Int16Array(kept.reduce((n, piece) => n + h.fromBase64(piece).length / 2, 0));
    let at = 0;
    for (const piece of kept) {
      const part = samples(h.fromBase64(piece));
      ours.set(part, at);
      at += part.length;
    }
    assert.ok(largestDifference(ours, capture).largest <= 1, JSON.stringify(largestDifference(ours, capture)));
    // Ticks 20340 to 20349 are the last ten passes' sound at volume 0: silence. Before tick 19701
    // the music plays at full volume, and is not silent.
    const silentFrom = 2 * 800 * (passTicks.findIndex((tick) => tick >= 20340) - firstKept);
    assert.ok(ours.subarray(silentFrom).every((sample) => sample === 0), 'silence at volume 0');
    assert.ok(ours.subarray(0, 2 * 800 * 10).some((sample) => Math.abs(sample) > 1000), 'music before the fade');
    await page.close();
  });
});
