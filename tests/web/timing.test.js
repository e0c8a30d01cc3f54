'use strict';
// The page's two clocks, without a browser: the timeline's tick read from the sound's clock, and
// the passes paced to 60 a second on the display's frames, whatever the display's refresh.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const script = fs.readFileSync(path.join(__dirname, '../../src/web/page/timing.js'), 'utf8');
const context = {};
vm.runInNewContext(`${script}\nthis.QuillorTiming = QuillorTiming;`, context);
const { tickAtSoundFrame, firstSoundFrameOfTick, PassPacer } = context.QuillorTiming;

// A tick lasts 11930 / 1193181 s, 479.927 frames at 48 kHz, and tick 0 begins half a second
// (24000 frames) into the music; tick n begins at frame 24000 + n × 48000 × 11930 / 1193181.
test('the tick of a frame of sound', () => {
  const cases = [
    [0, -51],            // -0.5 s × 100.015 ticks a second = -50.0075
    [23999, -1],
    [24000, 0],
    [24479, 0],          // tick 1 begins at frame 24479.93
    [24480, 1],
    [24000 + 48000, 100],  // one second: 100.015 ticks
    [9790518, 20349],    // tick 20350, where the finale ends the show, begins at frame 9790518.24
    [9790519, 20350],
  ];
  for (const [frame, tick] of cases) assert.equal(tickAtSoundFrame(frame), tick, `frame ${frame}`);
  // The first frame of a tick: tick 100 begins at frame 24000 + 47992.75, tick 1 and tick 20350
  // as above.
  for (const [tick, frame] of [[0, 24000], [1, 24480], [100, 71993], [20350, 9790519]]) {
    assert.equal(firstSoundFrameOfTick(tick), frame, `tick ${tick}`);
  }
});

// Frames of a display refreshing `hertz` times a second for `seconds`, each `jitter` ms early or
// late at most (a fixed pattern, so the count is the same on every run).
function frames(hertz, seconds, jitter = 0) {
  const times = [];
  for (let k = 0; k < hertz * seconds; ++k) times.push((k * 1000) / hertz + jitter * Math.sin(k * 2.3));
  return times;
}

function passesOver(times) {
  const pacer = new PassPacer(60);
  return times.filter((now) => pacer.due(now)).length;
}

test('60 passes a second on any display', () => {
  // Ten seconds of frames: 600 passes on displays of 60 Hz and more, one on every frame of a
  // slower one. The first pass comes on the first frame, so a count may be one more.
  const cases = [
    { hertz: 60, passes: [600, 601] },
    { hertz: 60, jitter: 3, passes: [600, 601] },
    { hertz: 75, passes: [600, 601] },
    { hertz: 120, passes: [600, 601] },
    { hertz: 144, passes: [600, 601] },
    { hertz: 240, jitter: 1, passes: [600, 601] },
    { hertz: 50, passes: [500, 500] },
  ];
  for (const { hertz, jitter, passes } of cases) {
    const count = passesOver(frames(hertz, 10, jitter));
    assert.ok(count >= passes[0] && count <= passes[1], `${hertz} Hz (jitter ${jitter || 0} ms): ${count} passes`);
  }
});

// After half a second without frames (a busy page), the passes go on at 60 a second: a pacer
// that made up for the missed ones would pass on every frame of a fast display for a while.
test('a stall is followed by passes at the same pace, not by the ones it missed', () => {
  const pacer = new PassPacer(60);
  const before = frames(144, 1).filter((now) => pacer.due(now)).length;
  const after = frames(144, 0.5).map((now) => now + 1500).filter((now) => pacer.due(now)).length;
  assert.ok(before >= 60 && before <= 61, `${before} passes in the second before`);
  assert.ok(after >= 30 && after <= 31, `${after} passes in the half second after`);
});
