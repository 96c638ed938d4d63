// The first run in the browser: a fresh storage root, the set-up address the server prints,
// the wizard creating an embedded database, and a new session that connects to it.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { browse, dialogOf, focusedName, formOf, screenshot, startServer, test } from './lib.mjs';

const WIZARD = 'SelectNewConnectionForm';

// The address the server prints while nothing is configured.
async function setupAddress(server) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const m = server.out().match(/https?:\/\/\S+\/\?setup=([0-9A-Za-z_-]+)/);
    if (m) return `${server.url}?setup=${m[1]}`;
    if (Date.now() > deadline) throw new Error(`no set-up address in:\n${server.out()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const visible = (page, name) => page.locator(`[data-name="${WIZARD}"] [data-name="${name}"]`).isVisible();

for (const arabic of [false, true]) {
  test(`first run creates an embedded database (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startServer({
      demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
    });
    try {
      // A visitor without the token is told there is no database yet, and gets no wizard.
      await browse(server, async (page) => {
        const told = await dialogOf(page);
        assert.match(await told.text(), arabic ? /عنوان الإعداد/ : /set-up address/);
        assert.equal(await page.locator(`[data-name="${WIZARD}"]`).count(), 0);
        await told.answer('ok');
      });

      const address = await setupAddress(server);
      await browse({ ...server, url: address }, async (page) => {
        const w = formOf(page, WIZARD);
        await w.root.waitFor();
        assert.equal(await page.getAttribute('html', 'dir'), arabic ? 'rtl' : 'ltr');
        assert.ok(await w.control('RAccess').locator('input').isChecked());
        // The buttons stand at the right edge in both directions.
        const bar = await w.control('pnlButtons').boundingBox();
        const next = await w.control('btnNext').boundingBox();
        assert.ok(bar.x + bar.width - (next.x + next.width) < bar.width / 2,
          'the buttons keep to the right');
        await screenshot(page, 'wizard-step1', arabic);

        // A short password is refused with its message, the focus on the first password.
        await w.fill('Password1', 'short');
        await w.fill('Password2', 'short');
        await w.click('btnNext');
        const refusal = await dialogOf(page);
        await screenshot(page, 'wizard-refused', arabic);
        assert.match(await refusal.text(), arabic ? /8 أحرف/ : /at least 8 characters/);
        await refusal.answer('ok');
        assert.equal(await focusedName(page), 'Password1');

        await w.fill('Password1', 's3cret-pass');
        await w.fill('Password2', 's3cret-pass');
        await w.click('btnNext');
        await w.control('tsFile').waitFor();
        assert.equal(await visible(page, 'btnFinish'), true);
        await w.fill('XDBDesc_A', arabic ? 'الفرع الرئيسي' : 'Head office');
        await w.fill('xNewDBName_A', 'Rent');
        await screenshot(page, 'wizard-file', arabic);
        await w.click('btnFinish');
        await w.root.waitFor({ state: 'detached' });
      });
      assert.ok(fs.existsSync(path.join(server.dir, 'files', 'Rent.db')));

      // A new session connects: neither that message nor a connection error, no wizard.
      await browse(server, async (page) => {
        await page.locator('[data-name="MainForm"]').waitFor({ state: 'attached' });
        await page.waitForTimeout(300);
        assert.equal(await page.locator(`[data-name="${WIZARD}"]`).count(), 0);
        assert.equal(await page.locator('.v-dialog').count(), 0);
        await screenshot(page, 'wizard-connected', arabic);
      });
    } finally {
      await server.stop();
    }
  });
}

// Stand-ins for the mdbtools tools, first on the server's PATH: the old file holds one
// clerk of the older layout and one branch, printed as mdb-export prints them.
function fakeMdbTools() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-mdb-'));
  fs.writeFileSync(path.join(dir, 'table-sec_Users.csv'),
    'User_id,User_name,User_pass\n-1,"Admin","old-root"\n1,"clerk","c-pw"\n');
  fs.writeFileSync(path.join(dir, 'table-Branches.csv'), 'Branch_id,Name_a,Name_e\n1,"الرئيسي","Main"\n');
  fs.writeFileSync(path.join(dir, 'mdb-tables'), `#!/bin/sh\nprintf 'sec_Users\\nBranches\\n'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(dir, 'mdb-export'),
    `#!/bin/sh\nfor a; do t="$a"; done\ncat "${dir}/table-$t.csv"\n`, { mode: 0o755 });
  return dir;
}

for (const arabic of [false, true]) {
  test(`first run migrates an old database file (${arabic ? 'Arabic' : 'English'})`, async () => {
    const tools = fakeMdbTools();
    const oldPath = process.env.PATH;
    process.env.PATH = `${tools}:${oldPath}`;
    let server;
    try {
      server = await startServer({
        demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
      });
      fs.writeFileSync(path.join(server.dir, 'files', 'old rent.mdb'), 'old');
      const address = await setupAddress(server);
      await browse({ ...server, url: address }, async (page) => {
        const w = formOf(page, WIZARD);
        await w.root.waitFor();
        await w.fill('Password1', 's3cret-pass');
        await w.fill('Password2', 's3cret-pass');
        await w.click('btnNext');
        await w.control('tsFile').waitFor();
        await w.control('rbMigration_A').locator('input').check();
        await w.waitEnabled('xNewDBName_A_2');
        await w.fill('XDBDesc_A', arabic ? 'الفرع الرئيسي' : 'Head office');
        await w.fill('xNewDBName_A_2', 'Moved');
        await w.control('MigrationDBAccessName2').selectOption({ label: 'old rent.mdb' });
        await w.fill('MigrationAccessAdminPassword2', 'old-root');
        await screenshot(page, 'wizard-migration', arabic);
        await w.click('btnFinish');
        const done = await dialogOf(page);
        assert.match(await done.text(), arabic ? /تمت عملية نقل البيانات/ : /Migration process completed/);
        await screenshot(page, 'wizard-migrated', arabic);
        await done.answer('ok');
        await w.root.waitFor({ state: 'detached' });
      });
      assert.ok(fs.existsSync(path.join(server.dir, 'files', 'Moved.db')));
      assert.deepEqual(fs.readdirSync(path.join(server.dir, 'files')).filter((f) => f.endsWith('.mdb')),
        ['old rent.mdb']);
    } finally {
      process.env.PATH = oldPath;
      if (server) await server.stop();
      fs.rmSync(tools, { recursive: true, force: true });
    }
  });
}
