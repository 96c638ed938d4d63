// What every browser test stands on: servers started on free loopback ports with temporary
// program folders, Debian's Chromium driven by playwright-core, a page in each language, the
// forms and dialogs of the page by name, and the screenshots folder. Test files register
// with test(); e2e.mjs runs them all in one process.

import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

export const build = path.resolve(process.argv[2] || 'build/test');
export const shots = process.argv[3] ? path.resolve(process.argv[3]) : path.join(build, 'e2e-shots');
fs.mkdirSync(shots, { recursive: true });

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync'];

const running = new Set();
process.on('exit', () => { for (const p of running) p.kill('SIGKILL'); });

export const tests = [];
export const test = (name, fn) => tests.push({ name, fn });

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A program folder: the runtime tree of the build, an executable, a settings file.
function programFolder(executable, settings) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-e2e-'));
  for (const sub of ['web', 'imgs', 'files']) {
    fs.cpSync(path.join(build, sub), path.join(dir, sub), { recursive: true });
  }
  if (executable) fs.copyFileSync(path.join(build, executable), path.join(dir, executable));
  fs.chmodSync(dir, 0o755);
  if (executable) fs.chmodSync(path.join(dir, executable), 0o755);
  fs.writeFileSync(path.join(dir, 'Velmora.ini'), settings);
  return dir;
}

// demo: the test binary's server, whose sessions are logged in and show the demo forms;
// else the real server. lines: more lines of its Velmora.ini.
export async function startServer({ demo, lines = [] }) {
  const port = await freePort();
  const settings = ['[Port]', `HTTP=${port}`, ...lines, ''].join('\r\n');
  const dir = demo ? programFolder(null, settings) : programFolder('velmora-server', settings);
  const command = demo ? path.join(build, 'velmora_tests') : path.join(dir, 'velmora-server');
  const args = demo ? ['--e2e-server', dir] : [];
  const proc = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } });
  let log = '';
  let out = '';
  proc.stderr.on('data', (d) => { log += d; });
  proc.stdout.on('data', (d) => { out += d; process.stdout.write(d); });
  running.add(proc);
  const url = `http://127.0.0.1:${port}/`;
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      const r = await fetch(url);
      if (r.ok) break;
    } catch { /* not up yet */ }
    if (proc.exitCode !== null || Date.now() > deadline) {
      throw new Error(`server did not start:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url, dir, port,
    log: () => log,
    // What the server printed on its console.
    out: () => out,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => { proc.once('exit', r); setTimeout(r, 5000); });
        if (proc.exitCode === null) proc.kill('SIGKILL');
      }
      running.delete(proc);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Runs fn(page, context, response, responses) in a fresh browser on the server's page; the
// page must report no errors. allow: console errors a test provokes on purpose.
// query: added to the page's address.
export async function browse(server, fn, { allow = [], query = '' } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS,
    viewport: { width: 1000, height: 700 },
  });
  const problems = [];
  const responses = [];
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('response', (r) => responses.push(r));
    const response = await page.goto(server.url + query);
    await fn(page, context, response, responses);
    assert.deepEqual(problems.filter((p) => !allow.some((a) => a.test(p))), [], 'the page reported errors');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Runs fn(page, arabic, ...) on a demo server, once in English and once in Arabic.
export async function inBothLanguages(fn, options) {
  for (const arabic of [false, true]) {
    const server = await startServer({ demo: true, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [] });
    try {
      await browse(server, (page, ...rest) => fn(page, arabic, ...rest), options);
    } finally {
      await server.stop();
    }
  }
}

// The demo main form's result label.
export const label = (page) => page.locator('[data-name="lblResult"]');

// The Bootstrap style sheets the page fetched.
export const styleSheets = (responses) => responses.map((r) => r.url())
  .filter((u) => u.includes('/vendor/bootstrap')).map((u) => u.split('/').pop());

// The name of the control (or the kind of the dialog button) that has the focus.
export const focusedName = (page) => page.evaluate(() => document.activeElement?.closest('[data-name]')?.dataset.name
  || document.activeElement?.dataset.kind);

// A picture of the page in the screenshots folder, named for its language: NAME-en.png.
export const screenshot = (page, name, arabic) =>
  page.screenshot({ path: path.join(shots, `${name}-${arabic ? 'ar' : 'en'}.png`) });

// A form of the page, by its name: its controls by name, what they hold, and waits for what
// the server sends next.
export function formOf(page, name) {
  const root = page.locator(`[data-name="${name}"]`);
  const control = (c) => root.locator(`[data-name="${c}"]`);
  return {
    root,
    control,
    click: (c) => control(c).click(),
    value: (c) => control(c).inputValue(),
    enabled: (c) => control(c).isEnabled(),
    // Types into an edit and leaves it, as a user does, so that the value goes to the server.
    async fill(c, text) {
      await control(c).fill(text);
      await control(c).press('Tab');
    },
    waitValue: (c, text) => page.waitForFunction(([f, n, t]) =>
      document.querySelector(`[data-name="${f}"] [data-name="${n}"]`)?.value === t, [name, c, text]),
    waitEnabled: (c, enabled = true) => page.waitForFunction(([f, n, e]) => {
      const el = document.querySelector(`[data-name="${f}"] [data-name="${n}"]`);
      return Boolean(el) && el.disabled === !e;
    }, [name, c, enabled]),
  };
}

// Types a date (yyyymmdd, in the calendar's own reckoning) into the open calendar and
// confirms it.
export async function answerCalendar(page, date) {
  const calendar = formOf(page, 'TUniFormCalendar');
  await calendar.root.waitFor();
  await calendar.fill('edYear', String(Math.floor(date / 10000)));
  await calendar.fill('edMonth', String(Math.floor(date / 100) % 100).padStart(2, '0'));
  await calendar.fill('edDay', String(date % 100).padStart(2, '0'));
  await calendar.click('btnOK');
  await calendar.root.waitFor({ state: 'detached' });
}

// Picks a date in the calendar that a date button opens.
export async function pickDate(page, form, button, date) {
  await form.click(button);
  await answerCalendar(page, date);
}

// Chooses the first row of a picker's grid and confirms it.
export async function pickFirst(page, picker, grid, ok) {
  const form = formOf(page, picker);
  await form.root.waitFor();
  await page.locator(`[data-name="${picker}"] [data-name="${grid}"] [data-row="0"]`).click();
  await page.locator(`[data-name="${picker}"] [data-name="${grid}"] .v-selected[data-row="0"]`).waitFor();
  await form.click(ok);
  await form.root.waitFor({ state: 'detached' });
}

// The licence warning that prints after every login while the setting is on (its default):
// closes the report's view; whether it was shown.
export async function closeLicenceWarning(page) {
  const view = formOf(page, 'FormUrlView');
  if (await view.root.count() === 0) return false;
  await view.click('btnClose');
  await view.root.waitFor({ state: 'detached' });
  return true;
}

// The dialog on the page once it shows: its text, its buttons' kinds in their order, and
// the answer that closes it.
export async function dialogOf(page) {
  const root = page.locator('.v-dialog');
  await root.waitFor();
  return {
    root,
    text: () => root.locator('.v-dialog-text').textContent(),
    kinds: () => root.locator('.v-dialog-button').evaluateAll((b) => b.map((x) => x.dataset.kind)),
    async answer(kind) {
      await root.locator(`[data-kind="${kind}"]`).click();
      await root.waitFor({ state: 'detached' });
    },
  };
}

// The texts of a grid's rows as it draws them, one "cell|cell|..." per row; grid is a
// selector of the grid.
export const gridRows = (page, grid) => page.locator(`${grid} .v-grid-spacer .v-grid-row`)
  .evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent).join('|')));

// Waits until the grid draws exactly these rows; a failure names the rows it drew.
export async function waitGridRows(page, grid, expected) {
  await page.waitForFunction(([g, want]) => {
    const rows = [...document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`)];
    return JSON.stringify(rows.map((r) => [...r.children].map((c) => c.textContent).join('|')))
      === JSON.stringify(want);
  }, [grid, expected]).catch(async (e) => {
    throw new Error(`${e.message}\nrows: ${JSON.stringify(await gridRows(page, grid))}`);
  });
}

// yyyymmdd of a day moved by days, on this machine's clock (the server's too).
export function dayFrom(day, days) {
  const d = new Date(day);
  d.setDate(d.getDate() + days);
  return d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
}

// Waits until sql (a server's sql()) answers the query with the text: for what a screen
// writes without showing it.
export async function waitSql(sql, query, expected) {
  for (const deadline = Date.now() + 10000; ;) {
    const got = sql(query);
    if (got === expected) return;
    if (Date.now() > deadline) throw new Error(`${query}: ${got}, not ${expected}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
