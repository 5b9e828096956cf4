// The report of a run that faulted shows the fault and its instruction address.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { check, env, launch, main, runBoardsim, watchErrors } from './lib.mjs';

await main('browser.fault', async () => {
  const work = env('WORK_DIR');
  const elf = path.join(work, 'fault.elf');
  execFileSync(env('FAULT_ELF_TOOL'), [elf]);
  const out = path.join(work, 'out');
  const run = await runBoardsim(['--image', elf, '--out', out, '--no-vcd']).done;
  check(run.code === 1, `boardsim exits 1 on the fault (${run.code})`);
  check(/PC 0x00000F0A/.test(run.err), `its message names the PC (${run.err.trim()})`);

  const { browser, close } = await launch();
  try {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto('file://' + path.join(out, 'report.html'), { waitUntil: 'load' });
    const text = await page.$eval('#fault-sec', (s) => (s.hidden ? '' : s.innerText));
    check(/undefined instruction/.test(text), `the page shows the fault (${text.replace(/\s+/g, ' ').trim()})`);
    check(/instruction address 0x00000F0A/.test(text), 'and its instruction address');
    check(errors.length === 0, `no console errors (${errors.join('; ')})`);
  } finally {
    await close();
  }
});
