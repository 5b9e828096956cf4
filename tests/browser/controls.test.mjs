// The live page's board controls in a real browser, on clockdemo at
// real-time pace: the board's own buttons under the glass (nothing else),
// held with the mouse and with their key, each press and release one
// request the program answers on the console the page streams; a line
// typed into the serial box reaches the program; a refusal of the server
// shows on the page as the server words it.
import path from 'node:path';
import fs from 'node:fs';
import { check, env, freePort, launch, main, runBoardsim, waitFor, watchErrors } from './lib.mjs';

function clockdemoElf() {
  const p = path.join(env('FIRMWARE_DIR'), 'clockdemo', 'clockdemo.elf');
  if (!fs.existsSync(p)) {
    console.log(`SKIPPED: ${p} is not built (./scripts/build-firmware.sh)`);
    process.exit(77);
  }
  return p;
}

await main('browser.controls', async () => {
  const work = env('WORK_DIR');
  const port = await freePort();
  const run = runBoardsim(['--image', clockdemoElf(), '--out', path.join(work, 'clockdemo'), '--no-vcd', '--no-gif',
    '--time-ms', '20000', '--serve', String(port), '--speed', '1']);
  const { browser, close } = await launch();
  try {
    await waitFor('the live view to listen', () => {
      if (run.child.exitCode !== null) throw new Error(`boardsim ended at once (exit ${run.child.exitCode})`);
      return run.output().includes('live view at');
    }, 30000);
    const page = await browser.newPage();
    // The page shows the server's refusals itself; the browser's own note
    // of a 400 is not a fault of the page.
    const errors = watchErrors(page);
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push([new URL(r.url()).pathname, r.postData()]); });
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    const consoleText = () => page.$eval('#live-console', (c) => c.textContent);
    const timeNs = () => page.evaluate(() => (window.dbLive && window.dbLive.last ? window.dbLive.last.timeNs : 0));
    const lastPost = () => JSON.stringify(posts[posts.length - 1] || null);

    const names = await page.$$eval('#live-buttons button', (bs) => bs.map((b) => b.textContent));
    check(JSON.stringify(names) === '["A","B"]', `the board's buttons under the glass (${names.join(', ')})`);
    const under = await page.evaluate(() => {
      const g = document.getElementById('live-glass').getBoundingClientRect();
      const b = document.getElementById('live-buttons').getBoundingClientRect();
      return b.top >= g.bottom && b.top < g.bottom + 40 && b.left >= g.left && b.right <= g.right;
    });
    check(under, 'right under the glass');

    await waitFor('the first console line', async () => (await consoleText()).includes('clockdemo: tick 100 Hz'), 30000,
      () => 'no line');
    check(/\[ +340\.32\d+ ms\] clockdemo: tick 100 Hz, buttons A and B/.test(await consoleText()),
      'the console line with the emulated time it began');
    // clockdemo sets its buttons up after its first drawing.
    await waitFor('600 ms of emulated time', async () => (await timeNs()) >= 600e6, 30000);

    // Held with the mouse: pressed on the way down, released on the way up.
    const a = await page.$('#live-button-A');
    const box = await a.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await waitFor('the press request', () => posts.some((p) => p[0] === '/api/button' && p[1] === '{"button":"A","down":true}'),
      5000, lastPost);
    check(await page.$eval('#live-button-A', (b) => b.classList.contains('down')), 'A shows held');
    await waitFor('the program to see A', async () => (await consoleText()).includes('button A: colour 1'), 30000);
    await page.mouse.up();
    await waitFor('the release request', () => posts.some((p) => p[1] === '{"button":"A","down":false}'), 5000, lastPost);
    check(true, 'A pressed and released with the mouse, the program answered "button A: colour 1"');

    // Its key: b.
    await page.keyboard.down('b');
    await waitFor('B by its key', () => posts.some((p) => p[1] === '{"button":"B","down":true}'), 5000, lastPost);
    await page.keyboard.up('b');
    await waitFor('the program to see B', async () => (await consoleText()).includes('button B: reset'), 30000);
    check(posts.some((p) => p[1] === '{"button":"B","down":false}'), 'B pressed and released with its key');

    // A line into the serial box, Enter sends it with its LF.
    await page.click('#live-serial-text');
    await page.keyboard.type('colour');
    await page.keyboard.press('a');  // typing in the box is no button
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await waitFor('the serial request', () => posts.some((p) => p[0] === '/api/serial'), 5000, lastPost);
    const sent = posts.filter((p) => p[0] === '/api/serial');
    check(sent.length === 1 && sent[0][1] === '{"text":"colour\\n"}', `the line and its LF (${sent[0][1]})`);
    check(posts.filter((p) => p[1] === '{"button":"A","down":true}').length === 1, 'the key a typed in the box pressed nothing');
    await waitFor('the program to take the line', async () => (await consoleText()).includes('serial: colour 2'), 30000);
    check(await page.$eval('#live-serial-text', (t) => t.value === ''), 'the box is emptied once sent');
    await page.screenshot({ path: path.join(work, 'live-controls.png'), fullPage: true });
    console.log(`screenshot: ${path.join(work, 'live-controls.png')}`);

    // Past the box's own limit (set by a script): the server's 400 is shown.
    await page.$eval('#live-serial-text', (t) => { t.removeAttribute('maxlength'); t.value = 'x'.repeat(300); });
    await page.keyboard.press('Enter');
    await waitFor('the refusal on the page', async () => (await page.$eval('#live-input-note', (n) => n.textContent))
      .includes('at most 256 bytes a request'), 5000);
    check(true, 'a refusal shows as the server words it');

    const real = errors.filter((e) => !/status of 400/.test(e));
    check(real.length === 0, `no console errors (${real.join('; ')})`);
  } finally {
    await close();
    run.child.kill('SIGTERM');
  }
  const end = await run.done;
  check(end.code === 143 && end.err.includes('interrupted by SIGTERM'), `boardsim ends on SIGTERM (exit ${end.code})`);
});
