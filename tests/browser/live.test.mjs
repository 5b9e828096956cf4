// boardsim --serve while gfxdemo runs at real-time pace: the page shows the
// scene during its 2 s pause, and that glass equals the emulator's own
// screenshot of the pause; pause and resume stop and restart emulated time;
// the frame rate is printed (a figure, not a pass mark).
import fs from 'node:fs';
import path from 'node:path';
import { check, compareInPage, env, freePort, gfxdemoElf, launch, main, runBoardsim, sleep, waitFor, watchErrors } from './lib.mjs';

await main('browser.live', async () => {
  const work = env('WORK_DIR');
  const out = path.join(work, 'gfxdemo');
  const port = await freePort();
  const run = runBoardsim(['--image', gfxdemoElf(), '--out', out, '--cycles', '1', '--no-vcd', '--serve', String(port), '--speed', '1']);
  const { browser, close } = await launch();
  try {
    await waitFor('the live view to listen', () => run.output().includes('live view at'), 30000);
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    const last = () => page.evaluate(() => window.dbLive && window.dbLive.last);

    // The scene: the link idle for a while after the first drawing phase.
    let seen = null;
    const scene = await waitFor('the scene on the glass', async () => {
      const l = await last();
      seen = l;
      if (!l && errors.length) throw new Error(`the page failed: ${errors.join('; ')}`);
      return l && l.state === 'running' && l.timeNs > 300e6 && l.timeNs < 2000e6 && l.idleNs > 150e6 ? l : null;
    }, 60000, () => JSON.stringify(seen));
    await page.evaluate(() => {
      const c = document.getElementById('live-glass');
      window.dbSceneGlass = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      window.dbSceneTime = window.dbLive.last.timeNs;
    });
    await page.screenshot({ path: path.join(work, 'live.png') });
    console.log(`screenshot: ${path.join(work, 'live.png')}`);
    // A whole second more of the run, for the frame rate.
    await sleep(1000);
    const fps = await page.evaluate(() => window.dbLive.times.length);
    console.log(`figure: ${fps} glass frames in the last second of host time`);
    check(fps >= 5, `the glass keeps updating (${fps} frames a second)`);

    // Pause: emulated time stands still; resume: it goes on.
    await page.click('#pause');
    await waitFor('the paused state', async () => (await last()).state === 'paused', 5000);
    const t1 = (await last()).timeNs;
    await sleep(400);
    const t2 = (await last()).timeNs;
    check(t1 === t2, `paused, emulated time stays at ${(t1 / 1e6).toFixed(1)} ms`);
    await page.click('#resume');
    await waitFor('emulated time to go on', async () => (await last()).timeNs > t2, 5000);
    check(true, 'resumed, emulated time goes on');

    await waitFor('the end of the run', async () => (await last()).state === 'finished', 60000);
    const summary = JSON.parse(fs.readFileSync(path.join(out, 'report.json'), 'utf8'));
    const taken = await page.evaluate(() => window.dbSceneTime);
    check(taken >= scene.timeNs, 'the glass was taken after the scene was seen');
    const shot = summary.screenshots.find((s) => s.pause_start_ms * 1e6 <= taken && taken < (s.pause_start_ms + s.pause_ms) * 1e6);
    check(shot && Math.abs(shot.pause_ms - 2000) < 1, `the glass was taken during the 2 s scene pause (${shot && shot.file})`);
    const r = await compareInPage(page, path.join(out, shot.file), '() => window.dbSceneGlass');
    check(r.ok, `the page's glass equals ${shot.file} ${r.why}`);
    check(await page.$eval('#live-report', (a) => !a.hidden), 'the finished page links the report');
    const report = await page.evaluate(async () => (await fetch('/report.html')).status);
    check(report === 200, 'and serves it');
    check(errors.length === 0, `no console errors (${errors.join('; ')})`);
  } finally {
    await close();
    run.child.kill('SIGTERM');
  }
  const end = await run.done;
  check(end.code === 0, `boardsim stops cleanly on SIGTERM (exit ${end.code}, signal ${end.signal})`);
});
