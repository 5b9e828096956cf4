// Shared by the browser tests: Debian's Chromium through puppeteer-core, the
// boardsim runs, and picture comparisons done in the page (PNG decoded by
// the browser, compared pixel by pixel with a canvas).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import puppeteer from 'puppeteer-core';

export const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set (the tests run from ctest)`);
  return v;
};

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'db-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot start as root (CI runs as root); everywhere else it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: false, args, defaultViewport: { width: 1400, height: 1000 },
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Console errors and uncaught exceptions of a page, collected as they come.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  return errors;
}

export function runBoardsim(args) {
  const r = spawn(env('BOARDSIM'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  r.stdout.on('data', (d) => { out += d; });
  r.stderr.on('data', (d) => { err += d; });
  const done = new Promise((resolve) => r.on('close', (code, signal) => resolve({ code, signal, out, err })));
  return { child: r, done, output: () => out };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs, describe) {
  const t0 = Date.now();
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() - t0 > timeoutMs) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}` + (describe ? ` (last seen ${describe()})` : ''));
    }
    await sleep(25);
  }
}

// In the page: decodes a PNG (base64) and compares it with an ImageData
// that `getImage` (page code as a string) returns. Differences are counted.
export async function compareInPage(page, pngPath, getImage) {
  const b64 = fs.readFileSync(pngPath).toString('base64');
  return page.evaluate(async (b64, getImage) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const want = ctx.getImageData(0, 0, img.width, img.height);
    const got = await (0, eval)(getImage)();
    if (!got) return { ok: false, why: 'no picture in the page' };
    if (got.width !== want.width || got.height !== want.height) {
      return { ok: false, why: `size ${got.width}x${got.height}, the PNG is ${want.width}x${want.height}` };
    }
    let diff = 0, first = -1;
    for (let i = 0; i < want.data.length; ++i) {
      if (want.data[i] !== got.data[i]) { if (first < 0) first = i; ++diff; }
    }
    return { ok: diff === 0, diff, first, why: diff ? `${diff} channel values differ, the first at pixel ${first >> 2}` : '' };
  }, b64, getImage);
}

// A check that names itself; the process fails at the first false one.
let checks = 0;
export function check(cond, what) {
  ++checks;
  if (!cond) throw new Error(`FAILED: ${what}`);
  console.log(`ok: ${what}`);
}
export function finish(name) {
  console.log(`${name}: ${checks} checks passed`);
}

export function gfxdemoElf() {
  const p = path.join(env('FIRMWARE_DIR'), 'gfxdemo', 'gfxdemo.elf');
  if (!fs.existsSync(p)) {
    console.log(`SKIPPED: ${p} is not built (./scripts/build-firmware.sh)`);
    process.exit(77);
  }
  return p;
}

export async function main(name, body) {
  try {
    await body();
    finish(name);
  } catch (e) {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
  }
}
