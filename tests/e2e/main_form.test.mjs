// The main form of a fresh installation, in both languages: the page before login, and the
// bar's events refused by the server however they are sent.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { browse, closeLicenceWarning, formOf, screenshot, startServer, test } from './lib.mjs';

// A server of the real main form whose browsers start in that language; its sql() writes
// the embedded database (once installed) behind the screens' backs, to set up a test.
export async function startInLanguage(arabic) {
  const server = await startServer({
    demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
  });
  const database = path.join(server.dir, 'files', 'Rent.db');
  server.sql = (text) => execFileSync('sqlite3', [database, text]).toString().trim();
  return server;
}

// The wizard of the set-up address makes an embedded database with its administrator.
export async function installWithAdministrator(server, password) {
  const deadline = Date.now() + 10000;
  let address;
  for (;;) {
    const m = server.out().match(/https?:\/\/\S+\/\?setup=([0-9A-Za-z_-]+)/);
    if (m) { address = `${server.url}?setup=${m[1]}`; break; }
    if (Date.now() > deadline) throw new Error(`no set-up address in:\n${server.out()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  await browse({ ...server, url: address }, async (page) => {
    const w = formOf(page, 'SelectNewConnectionForm');
    await w.root.waitFor();
    await w.fill('Password1', password);
    await w.fill('Password2', password);
    await w.click('btnNext');
    await w.control('tsFile').waitFor();
    await w.fill('XDBDesc_A', 'Head office');
    await w.fill('xNewDBName_A', 'Rent');
    await w.click('btnFinish');
    await w.root.waitFor({ state: 'detached' });
  });
}

// A new embedded database with its administrator and one branch allowed to them (written
// straight into the database, as a set-up step of the tests that need a branch).
export async function installWithBranch(server, password) {
  await installWithAdministrator(server, password);
  execFileSync('sqlite3', [path.join(server.dir, 'files', 'Rent.db'),
    "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الفرع الرئيسي', 'Head office'); "
    + "INSERT INTO Branch_user (Branch_id, User_id) SELECT 1, User_id FROM secUsers "
    + "WHERE User_name = 'Admin';"]);
}

// Opens a screen from one of the main form's group panels; the screen's form once it shows.
export async function openFromPanel(page, main, group, panel, button, form) {
  await main.click(group);
  await main.control(panel).waitFor();
  await main.click(button);
  const opened = formOf(page, form);
  await opened.root.waitFor();
  return opened;
}

// Logs the administrator in from the main form and picks the first branch; the main form.
export async function logInWithBranch(page, password) {
  const main = formOf(page, 'MainForm');
  await main.root.waitFor();
  await main.click('btnLogin');
  const login = formOf(page, 'SecLogin');
  await login.root.waitFor();
  await login.fill('XUserName', 'Admin');
  await login.fill('XPassword', password);
  await login.click('btnOk');
  const picker = formOf(page, 'BranchSelect');
  await picker.root.waitFor();
  await closeLicenceWarning(page);
  await picker.control('grdBr').locator('[data-row="0"]').click();
  await picker.click('btnOk');
  await picker.root.waitFor({ state: 'detached' });
  return main;
}

for (const arabic of [false, true]) {
  test(`the main form before login (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startServer({
      demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
    });
    try {
      await installWithAdministrator(server, 's3cret-pass');
      await browse(server, async (page) => {
        let start;
        page.on('response', async (r) => {
          if (r.url().endsWith('/api/start')) start = await r.json();
        });
        await page.reload();
        const main = formOf(page, 'MainForm');
        await main.root.waitFor();
        assert.equal(await page.getAttribute('html', 'dir'), arabic ? 'rtl' : 'ltr');
        assert.equal(await main.control('btnLogin').isVisible(), true);
        assert.equal(await main.control('ImgLogo').isVisible(), true);
        assert.equal((await main.control('UniSpeedButton1').textContent()).trim(),
          arabic ? 'English' : 'عربى');
        assert.equal(await main.control('PF1').isVisible(), false);
        await screenshot(page, 'main-before-login', arabic);

        // Events sent straight to the server for the hidden bar are refused, log off too.
        assert.ok(start?.token, 'the start answer carries the page token');
        const form = start.ops.find((o) => o.op === 'form' && JSON.stringify(o.form).includes('"MainForm"'));
        assert.ok(form, 'the main form was created');
        for (const component of ['btnc_Setupdata', 'UniImage1', 'btncAbout']) {
          const answer = await page.evaluate(async ([token, id, c]) => {
            const r = await fetch('/api/event', {
              method: 'POST', credentials: 'same-origin',
              headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
              body: JSON.stringify({ form: id, component: c, event: 'click' }),
            });
            return r.json();
          }, [start.token, form.form.id, component]);
          assert.equal(answer.ok, false, `${component} was accepted`);
          assert.equal(answer.restart ?? false, false);
        }
        assert.equal(await main.control('scr2').isVisible(), false);
        assert.equal(await page.locator('[data-name="AppAbout"]').count(), 0);
      }, { allow: [/status of 403/] });
    } finally {
      await server.stop();
    }
  });
}
