'use strict';
// The show's two clocks, as the page keeps them: the timeline's tick read from the sound's
// clock, and the passes paced to 60 a second on the display's frames, whatever its refresh.

const QuillorTiming = (() => {
  const soundRate = 48000;                 // Hz, the sound's frames a second
  const musicLeadFrames = soundRate / 2;   // the music starts half a second before tick 0
  const timerUnitsPerSecond = 1193181;     // Allegro's TIMERS_PER_SECOND
  const timerUnitsPerTick = 11930;         // the demo timer's period: 100.015 ticks a second

  // The tick of the timeline when the sound has played `frame` frames of the music: the demo
  // timer's count of whole periods since tick 0, negative during the music's lead.
  function tickAtSoundFrame(frame) {
    return Math.floor(((frame - musicLeadFrames) * timerUnitsPerSecond) / (soundRate * timerUnitsPerTick));
  }

  // The first frame of the music at which the timeline stands at `tick`.
  function firstSoundFrameOfTick(tick) {
    return musicLeadFrames + Math.ceil((tick * soundRate * timerUnitsPerTick) / timerUnitsPerSecond);
  }

  // Says, for each frame of the display, whether a pass is due: `rate` passes a second on
  // average, each on a frame, none closer than a frame allows. A pass that comes late (a busy
  // or a hidden page) restarts the count instead of running the missed ones.
  class PassPacer {
    constructor(rate) {
      this.interval = 1000 / rate;  // ms
      this.next = null;             // when the next pass is due, ms
    }

    due(now) {
      // A frame this near before the time counts as on time: frames come with a little jitter.
      const slack = this.interval / 4;
      if (this.next !== null && now < this.next - slack) return false;
      const late = this.next === null || now - this.next > 4 * this.interval;
      this.next = (late ? now : this.next) + this.interval;
      return true;
    }
  }

  return { soundRate, tickAtSoundFrame, firstSoundFrameOfTick, PassPacer };
})();
