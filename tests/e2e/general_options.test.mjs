// The general options from the main form, in both languages: the firm name is changed and
// saved, and the main form's footer shows it after the next load; the mail page's fields
// follow their tick at once.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { browse, formOf, screenshot, startServer, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, openFromPanel } from './main_form.test.mjs';

const PASSWORD = 'Options1-pass';

for (const arabic of [false, true]) {
  test(`the general options change the firm name (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startServer({
      demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
    });
    const firm = arabic ? 'شركة فيلمورا للتأجير' : 'Velmora Rentals';
    try {
      await installWithBranch(server, PASSWORD);
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const options = await openFromPanel(page, main, 'btncbtn4', 'scr4', 'btncOptions',
          'GeneralOptions');
        await options.fill('FirmName', firm);
        await screenshot(page, 'general-options', arabic);

        await options.root.locator('[role="tab"]').nth(3).click();
        await options.control('cbDefaultPrinter').waitFor();
        await screenshot(page, 'general-options-general', arabic);

        // The mail page: its fields wait for their tick.
        await options.root.locator('[role="tab"]').nth(4).click();
        await options.control('edtHost').waitFor();
        assert.equal(await options.enabled('edtHost'), false);
        await options.control('cAllowMailSender').locator('input').check();
        await options.waitEnabled('edtHost');
        await screenshot(page, 'general-options-mail', arabic);

        await options.click('btnOk');
        await options.root.waitFor({ state: 'detached' });
      });
      // The next session's main form loads the settings again.
      await browse(server, async (page) => {
        await formOf(page, 'MainForm').root.waitFor();
        await page.waitForFunction((name) => document.querySelector(
          '[data-name="MainForm"] [data-name="xFirmName2"]')?.textContent.endsWith(name), firm);
      });
      const stored = execFileSync('sqlite3', [path.join(server.dir, 'files', 'Rent.db'),
        'SELECT Setting_value FROM Settings WHERE Setting_id = 100 AND User_ID = 0 AND Dept_ID = 0;'])
        .toString().trim();
      assert.equal(stored, firm);
    } finally {
      await server.stop();
    }
  });
}
