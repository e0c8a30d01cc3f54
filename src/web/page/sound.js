'use strict';
// The page's voice on Web Audio, on the audio thread: it plays the music's frames the page sends,
// in order, silence when none is there, and tells the page how many of them it has played. That
// count is the show's clock: the timeline's tick is read from it, so the picture keeps to the
// music whatever the page's own timers do, and a page that sends nothing (hidden, or stalled)
// holds the timeline where its sound stands.

// How often the count is told, in render quanta of 128 frames: about every 10.7 ms at 48 kHz.
const quantaPerReport = 4;

class QuillorSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.show = 0;       // the show the frames belong to; a new one starts from nothing
    this.queue = [];     // Int16Array blocks of interleaved stereo frames, oldest first
    this.offset = 0;     // frames of queue[0] already played
    this.played = 0;     // frames of this show's music played
    this.quanta = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive({ show, frames }) {
    if (show !== this.show) {
      this.show = show;
      this.queue = [];
      this.offset = 0;
      this.played = 0;
    }
    if (frames) this.queue.push(frames);
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let k = 0;
    while (k < left.length && this.queue.length > 0) {
      const block = this.queue[0];
      const n = Math.min(left.length - k, block.length / 2 - this.offset);
      for (let i = 0, at = 2 * this.offset; i < n; ++i, at += 2) {
        left[k + i] = block[at] / 32768;
        right[k + i] = block[at + 1] / 32768;
      }
      k += n;
      this.offset += n;
      this.played += n;
      if (2 * this.offset === block.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    // What is left of the quantum stays as Web Audio hands it over: silent.
    if (++this.quanta % quantaPerReport === 0) {
      this.port.postMessage({ show: this.show, played: this.played, frame: currentFrame + left.length });
    }
    return true;
  }
}

registerProcessor('quillor-sound', QuillorSound);
