// The way in, in both languages: the administrator the wizard made logs in, picks a branch,
// sees the panels, switches the language and logs off.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { browse, closeLicenceWarning, formOf, screenshot, startServer, test } from './lib.mjs';
import { installWithAdministrator } from './main_form.test.mjs';

const PASSWORD = 'Weekend1-pass';

for (const arabic of [false, true]) {
  test(`the administrator logs in, picks a branch and logs off (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startServer({
      demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
    });
    try {
      await installWithAdministrator(server, PASSWORD);
      // Branches have no screen of their own yet: two are written straight into the database.
      execFileSync('sqlite3', [path.join(server.dir, 'files', 'Rent.db'),
        "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الفرع الرئيسي', 'Head office'), "
        + "(2, 'فرع الميناء', 'Harbour'); "
        + "INSERT INTO Branch_user (Branch_id, User_id) SELECT Branch_id, User_id FROM Branches, secUsers "
        + "WHERE secUsers.User_name = 'Admin';"]);

      await browse(server, async (page) => {
        const main = formOf(page, 'MainForm');
        await main.root.waitFor();
        await main.click('btnLogin');
        const login = formOf(page, 'SecLogin');
        await login.root.waitFor();
        await login.fill('XUserName', 'Admin');
        await login.fill('XPassword', PASSWORD);
        await login.click('btnOk');
        await login.root.waitFor({ state: 'detached' });

        // The picker asks for the branch; the bar and the user are already shown.
        const picker = formOf(page, 'BranchSelect');
        await picker.root.waitFor();
        // The licence warning prints at once, over the picker.
        assert.equal(await closeLicenceWarning(page), true);
        assert.equal(await main.control('PF1').isVisible(), true);
        assert.match(await main.control('xLogedin').textContent(), /Admin/);
        await screenshot(page, 'main-pick-branch', arabic);
        await picker.control('grdBr').locator('[data-row="1"]').click();
        await picker.click('btnOk');
        await picker.root.waitFor({ state: 'detached' });
        const harbour = arabic ? 'فرع الميناء' : 'Harbour';
        await page.waitForFunction((t) => document.querySelector('[role="main"]')?.getAttribute('aria-label')
          ?.endsWith(`(${t})`), harbour);
        assert.equal(await main.control('xBranch').textContent(), `(${harbour})`);

        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        assert.equal(await main.control('btncSelectBr').isVisible(), true);
        await main.click('btncbtn4');
        await main.control('scr4').waitFor();
        assert.equal(await main.control('scr2').isVisible(), false);
        await screenshot(page, 'main-panels', arabic);

        // The other language: a new session in the same page, logged out.
        await main.click('btncLang');
        await page.waitForFunction((dir) => document.documentElement.dir === dir, arabic ? 'ltr' : 'rtl');
        await main.root.waitFor();
        assert.equal(await main.control('PF1').isVisible(), false);
        await screenshot(page, 'main-switched', arabic);

        // Log in again and log off by the bar's picture.
        await main.click('btnLogin');
        await login.root.waitFor();
        await login.fill('XUserName', 'Admin');
        await login.fill('XPassword', PASSWORD);
        await login.click('btnOk');
        await picker.root.waitFor();
        await closeLicenceWarning(page);
        await picker.click('btnCancel');
        await main.click('UniImage1');
        await page.waitForFunction(() => {
          const bar = document.querySelector('[data-name="PF1"]');
          return bar && bar.offsetParent === null;
        });
        assert.equal(await main.control('xLogedin').textContent(), '');
      });
    } finally {
      await server.stop();
    }
  });
}
