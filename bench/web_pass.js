'use strict';
// Times the web page's passes in headless Chromium: the whole timeline at 60 passes a second,
// as the capture schedules it, once with the scenes alone and once with the picture put on the
// canvas after every pass, as the live show does; best of `runs`. Prints one JSON line:
// { passes, scenes_ms, with_picture_ms, worst_pass_ms } (totals over the timeline).
//   QUILLOR_WEB_SITE=DIR node bench/web_pass.js [runs]

const h = require('../tests/web/harness');

async function main() {
  const runs = Number(process.argv[2] || 5);
  const server = await h.serve();
  const browser = await h.launchBrowser();
  try {
    const page = await h.openPage(browser, server.url);
    if ((await h.state(page)) !== 'ready') throw new Error('the page did not load');
    const ticks = [];
    for (let k = 0; h.passTick(k) <= 20349; ++k) ticks.push(h.passTick(k));
    const best = { passes: ticks.length, scenes_ms: Infinity, with_picture_ms: Infinity, worst_pass_ms: Infinity };
    for (let run = 0; run < runs; ++run) {
      const times = await page.evaluate((ticks) => {
        quillorTest.begin(1);
        let started = performance.now();
        quillorTest.passes(ticks);
        const scenes = performance.now() - started;
        quillorTest.begin(1);
        let worst = 0;
        started = performance.now();
        for (const tick of ticks) {
          const before = performance.now();
          quillorTest.passes([tick]);
          worst = Math.max(worst, performance.now() - before);
        }
        return { scenes, withPicture: performance.now() - started, worst };
      }, ticks);
      best.scenes_ms = Math.min(best.scenes_ms, times.scenes);
      best.with_picture_ms = Math.min(best.with_picture_ms, times.withPicture);
      best.worst_pass_ms = Math.min(best.worst_pass_ms, times.worst);
    }
    console.log(JSON.stringify(best));
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`web_pass: ${error.message}`);
  process.exit(1);
});
