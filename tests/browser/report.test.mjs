// report.html of a gfxdemo cycle, opened from disk: no console errors, the
// timeline and the command log with the decoder's row counts, a click on the
// timeline filters the log, the glass recomputed in the page equals every
// screenshot, and a screenshot of the page for the README.
import fs from 'node:fs';
import path from 'node:path';
import { check, compareInPage, env, gfxdemoElf, launch, main, runBoardsim, watchErrors } from './lib.mjs';

await main('browser.report', async () => {
  const work = env('WORK_DIR');
  const out = path.join(work, 'gfxdemo');
  const run = await runBoardsim(['--image', gfxdemoElf(), '--out', out, '--cycles', '1', '--no-vcd']).done;
  check(run.code === 0, `boardsim ran one cycle (exit ${run.code}: ${run.err.trim()})`);
  const summary = JSON.parse(fs.readFileSync(path.join(out, 'report.json'), 'utf8'));

  const { browser, close } = await launch();
  try {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto('file://' + path.join(out, 'report.html'), { waitUntil: 'load' });
    await page.waitForSelector('#log tbody tr');
    check(errors.length === 0, `no console errors (${errors.join('; ')})`);

    // The whole log: every command of the run, one pause per pause.
    const counts = await page.evaluate(() => {
      const items = window.dbReport.items;
      return {
        items: items.length,
        commands: items.filter((i) => i.k === 'c').length,
        pauses: items.filter((i) => i.k === 'p').length,
        ramwr: items.filter((i) => i.n === 'RAMWR').length,
        rows: document.querySelectorAll('#log tbody tr').length,
        matched: +document.getElementById('log-count').dataset.matched,
      };
    });
    check(counts.commands === summary.commands, `the log holds the ${summary.commands} commands report.json counts (${counts.commands})`);
    check(counts.pauses === summary.screenshots.length, `one pause per screenshot (${counts.pauses})`);
    check(counts.matched === counts.items && counts.rows === Math.min(2000, counts.items),
      `unfiltered the table lists ${counts.rows} rows of ${counts.items} items`);
    check(await page.$eval('#timeline', (c) => c.width > 0 && c.getBoundingClientRect().height > 100), 'the timeline is drawn');
    const shots = await page.$$eval('#shots img', (imgs) => imgs.map((i) => i.complete && i.naturalWidth));
    check(shots.length === summary.screenshots.length + 1 && shots.every((w) => w === 320),
      `${summary.screenshots.length} screenshots and the animation inline`);

    // Filter by command.
    await page.select('#f-cmd', 'RAMWR');
    const ramwrRows = await page.$$eval('#log tbody tr', (rows) => rows.map((r) => r.children[3].textContent));
    check(ramwrRows.length === Math.min(2000, counts.ramwr) && ramwrRows.every((t) => t === 'C:2C RAMWR'),
      `filtered by RAMWR: ${ramwrRows.length} rows, all memory writes`);
    await page.select('#f-cmd', '');

    // A click on the timeline at the start of the second full-screen fill
    // lists the commands around it, and only those.
    const fill = await page.evaluate(() => {
      const fills = window.dbReport.items.map((it, i) => ({ it, i })).filter(({ it }) => it.px === 76800);
      const { it, i } = fills[fills.length - 1];
      return { i, s: it.s };
    });
    const box = await page.$eval('#timeline', (c) => {
      c.scrollIntoView({ block: 'center' });
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    const [a, b] = await page.$eval('#timeline', (c) => [+c.dataset.startNs, +c.dataset.endNs]);
    const x = box.x + (fill.s + 20000 - a) / (b - a) * box.w;
    await page.mouse.click(x, box.y + box.h / 2);
    const filtered = await page.evaluate(() => {
      const from = +document.getElementById('f-from').value * 1e6, to = +document.getElementById('f-to').value * 1e6;
      const rows = [...document.querySelectorAll('#log tbody tr')].map((r) => +r.dataset.item);
      const items = window.dbReport.items;
      return { from, to, rows, inRange: rows.every((k) => items[k].e >= from - 1 && items[k].s <= to + 1) };
    });
    check(filtered.rows.length > 0 && filtered.rows.length < counts.items,
      `a click on the timeline at ${(fill.s / 1e6).toFixed(3)} ms lists ${filtered.rows.length} rows`);
    check(filtered.inRange && filtered.rows.includes(fill.i), 'they lie around the click and include the fill under it');

    // The glass after the last command before each pause is that pause's screenshot.
    for (const s of summary.screenshots) {
      const k = await page.evaluate((ns) => window.dbReport.lastItemBefore(ns + 1), Math.round(s.pause_start_ms * 1e6));
      const r = await compareInPage(page, path.join(out, s.file), `() => window.dbReport.glassAfter(${k})`);
      check(r.ok, `the glass recomputed after item ${k} equals ${s.file} ${r.why}`);
    }
    // And the button in the log draws it.
    await page.click('#f-clear');
    await page.select('#f-cmd', 'RAMWR');
    await page.click('#log tbody tr:last-child button');
    check(await page.$eval('#glass', (c) => c.dataset.item !== undefined), 'the glass button draws the glass after its write');
    check(errors.length === 0, `still no console errors (${errors.join('; ')})`);

    // For the README: the page as a person first sees it, the log narrowed to a fill.
    await page.click('#f-clear');
    await page.$eval('#timeline', (c) => c.scrollIntoView({ block: 'center' }));
    await page.mouse.click(x, box.y + box.h / 2);
    await page.click('#log tbody tr button');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(work, 'report.png'), fullPage: true });
    console.log(`screenshot: ${path.join(work, 'report.png')}`);
  } finally {
    await close();
  }
});
