'use strict';
// The page's side of the show. It says what the page is, loads the engine (the demo's own code
// built for WebAssembly) and quillor.dat, and starts on a click or a key, since a browser starts
// sound only after one. It then runs 60 passes a second on the display's frames, each at the
// tick the sound's clock gives; shows the back buffer on the canvas, enlarged by the largest
// whole factor that fits; feeds the music to Web Audio a little ahead of what has been played;
// and ends, at the end of the timeline or after Escape's fade, with the banner's five lines and
// an offer to play again. What keeps the page from showing the demo is said on it in one line.

(() => {
  const width = 320;
  const height = 240;
  const { soundRate, tickAtSoundFrame, firstSoundFrameOfTick, PassPacer } = QuillorTiming;
  const passesPerSecond = 60;
  const fadeSteps = 64;                  // an early end's fade: one step a pass, as fade_out(1) takes one a retrace
  const soundAhead = soundRate / 10;     // frames kept queued beyond those played
  const soundBlock = 2048;               // frames asked of the engine at a time
  const quantaFrames = 128;              // Web Audio's render quantum
  const longestReportGap = 8 * quantaFrames;  // the sound's clock is carried forward no further between reports

  // An error's own words, without emscripten's advice on debugging or a closing full stop.
  const reason = (error) =>
    String((error && error.message) || error)
      .replace(/\s*Build with -s ASSERTIONS=1 for more info\.?$/, '')
      .replace(/\.+$/, '');

  const lines = {
    noWebAssembly: 'This browser cannot run WebAssembly with its vector instructions, which the demo is built for.',
    noWebAudio: 'This browser has no Web Audio with audio worklets, which the demo plays its music through.',
    noSound: (error) => `The browser would not start the sound: ${reason(error)}.`,
    noEngine: (error) => `The demo's engine (quillor-engine.js and .wasm) could not be loaded: ${reason(error)}.`,
    unfetched: (why) => `The data file quillor.dat could not be fetched: ${why}.`,
    refused: (why) => `The data file quillor.dat cannot be loaded: ${why}.`,
    noAllegro: 'The engine could not start Allegro.',
    noMusic: (reason) => `The music of quillor.dat cannot be played: ${reason}.`,
  };

  const page = {};
  for (const id of ['stage', 'screen', 'intro', 'prompt', 'failure', 'end', 'banner', 'again']) {
    page[id] = document.getElementById(id);
  }
  const canvas = page.screen.getContext('2d', { alpha: false });
  const image = canvas.createImageData(width, height);

  let engine = null;    // the demo's code, once loaded
  let audio = null;     // { context, node }, once the first start opened it
  let show = null;      // the show on screen, or null
  let shows = 0;        // shows started; each one's frames carry its number
  let leavingFullScreen = false;  // the page itself left full screen
  let recording = null; // a test's record of the sound sent
  let frameRequest = 0; // the pending requestAnimationFrame of the show

  function setState(state) {
    document.body.dataset.state = state;
  }

  function fail(line) {
    page.failure.textContent = line;
    page.failure.hidden = false;
    page.prompt.hidden = true;
    setState('failed');
  }

  // The screen: the 320x240 canvas enlarged by the largest whole factor of device pixels that
  // fits the page (or the full screen), on whole device pixels, centred on black.
  function fitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const box = page.stage.getBoundingClientRect();
    const across = box.width * ratio;
    const down = box.height * ratio;
    const factor = Math.max(1, Math.floor(Math.min(across / width, down / height)));
    page.screen.style.width = `${(width * factor) / ratio}px`;
    page.screen.style.height = `${(height * factor) / ratio}px`;
    page.screen.style.left = `${Math.max(0, Math.floor((across - width * factor) / 2)) / ratio}px`;
    page.screen.style.top = `${Math.max(0, Math.floor((down - height * factor) / 2)) / ratio}px`;
  }

  function draw() {
    const at = engine._quillor_picture();
    image.data.set(engine.HEAPU8.subarray(at, at + image.data.length));
    canvas.putImageData(image, 0, 0);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      leavingFullScreen = true;
      document.exitFullscreen().catch(() => {
        leavingFullScreen = false;
      });
    } else if (page.stage.requestFullscreen) {
      page.stage.requestFullscreen().catch(() => {});
    }
  }

  // Escape ends the show. In full screen the browser takes the first Escape to leave it, so a
  // full screen left by anything but the page's own key or double click ends the show too. The
  // change of an entry may come after the page has already asked to leave again.
  function onFullScreenChange() {
    if (!document.fullscreenElement) {
      if (leavingFullScreen) leavingFullScreen = false;
      else beginEnd();
    }
    fitScreen();
  }

  // --- Sound ---------------------------------------------------------------------------------

  async function openAudio() {
    const context = new AudioContext({ sampleRate: soundRate, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('sound.js');
    const node = new AudioWorkletNode(context, 'quillor-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(context.destination);
    node.port.onmessage = ({ data }) => onSoundReport(data);
    return { context, node };
  }

  function onSoundReport({ show: id, played, frame }) {
    if (!show || id !== show.id) return;
    show.played = played;
    show.reportedAt = frame;
    feedSound();
  }

  // The frames of the music heard so far: the worklet's count, carried forward by the context's
  // clock since its last report (never past what was sent), less the output's latency; and the
  // frames a test skipped.
  function soundFrame() {
    const context = audio.context;
    const since = Math.round(context.currentTime * soundRate) - show.reportedAt;
    const played = Math.min(show.played + Math.min(Math.max(since, 0), longestReportGap), show.sent);
    const latency = Math.round((context.outputLatency || context.baseLatency || 0) * soundRate);
    return show.skipped + played - latency;
  }

  // The next frames of the music, at most soundBlock, as the engine mixes them.
  function renderSound(frames) {
    const at = engine._quillor_sound(frames) >> 1;
    return engine.HEAP16.slice(at, at + 2 * frames);
  }

  function feedSound() {
    if (!show) return;
    for (let wanted = show.played + soundAhead - show.sent; wanted > 0; wanted -= soundBlock) {
      const frames = Math.min(wanted, soundBlock);
      const samples = renderSound(frames);
      if (recording) keepRecorded(samples);
      audio.node.port.postMessage({ show: show.id, frames: samples }, [samples.buffer]);
      show.sent += frames;
    }
  }

  function keepRecorded(samples) {
    const room = recording.samples.length - recording.kept;
    recording.samples.set(samples.subarray(0, room), recording.kept);
    recording.kept += Math.min(room, samples.length);
  }

  // --- The show ------------------------------------------------------------------------------

  function showScreen() {
    page.intro.hidden = true;
    page.end.hidden = true;
    page.screen.hidden = false;
    fitScreen();
  }

  async function start() {
    if (show || !['ready', 'ended'].includes(document.body.dataset.state)) return;
    setState('starting');
    try {
      audio = audio || (await openAudio());
      if (audio.context.state !== 'running') await audio.context.resume();
    } catch (error) {
      fail(lines.noSound(error));
      return;
    }
    const seed = crypto.getRandomValues(new Uint32Array(1))[0] & 0x7fffffff;
    if (engine._quillor_begin(seed) !== 0) {
      fail(lines.noMusic(engine.UTF8ToString(engine._quillor_failure())));
      return;
    }
    show = {
      id: ++shows,
      played: 0,         // the worklet's last count of frames played
      reportedAt: Math.round(audio.context.currentTime * soundRate),  // the context's frame of that count
      sent: 0,           // frames sent to the worklet
      skipped: 0,        // frames of the music a test mixed and dropped
      tick: -1,          // the tick of the last pass
      fadeStep: -1,      // the step of an early end's fade, -1 before Escape
      pacer: new PassPacer(passesPerSecond),
      startedAt: performance.now(),
    };
    showScreen();
    draw();
    feedSound();
    setState('running');
    frameRequest = requestAnimationFrame(onFrame);
  }

  function onFrame(now) {
    frameRequest = requestAnimationFrame(onFrame);
    if (!show.pacer.due(now)) return;
    if (show.fadeStep >= 0) {
      fadePass();
    } else {
      const tick = Math.max(tickAtSoundFrame(soundFrame()), show.tick);
      // Before tick 0 the music plays its lead on a black screen.
      if (tick >= 0) {
        if (engine._quillor_pass(tick)) {
          finish();
          return;
        }
        show.tick = tick;
        draw();
      }
    }
    feedSound();
  }

  function beginEnd() {
    if (!show || show.fadeStep >= 0) return;
    show.fadeStep = 0;
    setState('fading');
  }

  function fadePass() {
    engine._quillor_fade(show.fadeStep);
    draw();
    if (++show.fadeStep > fadeSteps) finish();
  }

  // The end, as the desktop's return to text mode: the sound stopped, full screen left, and the
  // banner's five lines in place of the picture.
  function finish() {
    cancelAnimationFrame(frameRequest);
    audio.node.port.postMessage({ show: 0 });
    if (document.fullscreenElement) toggleFullScreen();
    show = null;
    page.screen.hidden = true;
    page.banner.textContent = engine.UTF8ToString(engine._quillor_banner());
    page.end.hidden = false;
    page.again.focus();
    setState('ended');
  }

  // A hidden page gets no frames to draw on, so its sound pauses with it: the timeline, read
  // from the sound's clock, waits where it stands and goes on from there when the page is seen.
  function onVisibilityChange() {
    if (!audio || !show) return;
    if (document.hidden) audio.context.suspend();
    else audio.context.resume();
  }

  // --- Keys, clicks and loading --------------------------------------------------------------

  function onKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === 'f' || event.key === 'F') {
      toggleFullScreen();
    } else if (event.key === 'Escape') {
      beginEnd();
    } else if (!show && !['Shift', 'Control', 'Alt', 'Meta', 'Tab'].includes(event.key)) {
      start();
      return;
    } else {
      return;
    }
    event.preventDefault();
  }

  function listen() {
    document.addEventListener('keydown', onKey);
    page.intro.addEventListener('click', start);
    page.again.addEventListener('click', start);
    page.stage.addEventListener('dblclick', (event) => {
      if (event.target === page.again) return;
      toggleFullScreen();
    });
    document.addEventListener('fullscreenchange', onFullScreenChange);
    document.addEventListener('visibilitychange', onVisibilityChange);
    window.addEventListener('resize', fitScreen);
  }

  async function fetchData() {
    let response;
    try {
      response = await fetch('quillor.dat');
    } catch (error) {
      throw new Error(lines.unfetched(reason(error)));
    }
    if (!response.ok) throw new Error(lines.unfetched(`${response.status} ${response.statusText}`.trim()));
    return new Uint8Array(await response.arrayBuffer());
  }

  // A module of one function that returns a vector (i32.const 0, i8x16.splat): valid only where
  // the browser has WebAssembly's vector instructions, which the engine is built with.
  const vectorModule = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,              // magic, version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,                    // types: () -> v128
    0x03, 0x02, 0x01, 0x00,                                      // functions: one of type 0
    0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b,  // code: i32.const 0, i8x16.splat, end
  ]);

  function runsWebAssembly() {
    return typeof WebAssembly === 'object' && typeof WebAssembly.validate === 'function' &&
           WebAssembly.validate(vectorModule);
  }

  async function load() {
    setState('loading');
    if (!runsWebAssembly()) return fail(lines.noWebAssembly);
    if (typeof AudioContext !== 'function' || typeof AudioWorkletNode !== 'function') return fail(lines.noWebAudio);
    let data;
    try {
      data = await fetchData();
    } catch (error) {
      return fail(error.message);
    }
    try {
      engine = await createQuillorEngine();
    } catch (error) {
      return fail(lines.noEngine(error));
    }
    engine.FS.writeFile('/quillor.dat', data);
    const result = engine._quillor_load();
    if (result === 1) return fail(lines.refused(engine.UTF8ToString(engine._quillor_load_problem())));
    if (result !== 0) return fail(lines.noAllegro);
    page.prompt.textContent = 'Click or press a key to start, with sound.';
    setState('ready');
  }

  // --- What the browser tests drive and read -------------------------------------------------

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  window.quillorTest = {
    // A show whose ticks the test gives instead of the sound's clock, drawn on the canvas.
    begin(seed) {
      engine._quillor_begin(seed);
      showScreen();
      draw();
    },
    // Passes at the ticks given; true when the finale ended the timeline in one of them.
    passes(ticks) {
      for (const tick of ticks) if (engine._quillor_pass(tick)) return true;
      draw();
      return false;
    },
    // The canvas's own 320x240 pixels, RGBA.
    pixels: () => base64(canvas.getImageData(0, 0, width, height).data),
    // The next `frames` frames of the music (up to soundBlock) at the volume the last pass left,
    // 16-bit little-endian interleaved stereo.
    sound: (frames) => base64(new Uint8Array(renderSound(frames).buffer)),
    // Keeps the first `frames` frames of sound the next show sends to Web Audio.
    recordSound(frames) {
      recording = { samples: new Int16Array(2 * frames), kept: 0 };
    },
    // What was kept, 16-bit little-endian interleaved stereo, once it is whole; else null.
    recordedSound: () => {
      if (!recording || recording.kept < recording.samples.length) return null;
      return base64(new Uint8Array(recording.samples.buffer));
    },
    // Takes the live show's sound, and so its timeline, on to `tick`: the music up to there is
    // mixed and dropped, and the next pass is the first at or after the tick.
    skipTo(tick) {
      const skipped = Math.max(0, firstSoundFrameOfTick(tick) - soundFrame());
      for (let left = skipped; left > 0; left -= soundBlock) renderSound(Math.min(left, soundBlock));
      show.skipped += skipped;
    },
    status: () =>
      show && { tick: show.tick, played: show.played, sent: show.sent, context: audio.context.state,
                seconds: (performance.now() - show.startedAt) / 1000 },
  };

  listen();
  load();
})();
