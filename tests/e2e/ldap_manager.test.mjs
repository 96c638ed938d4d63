// The directory import in both languages: the administrator opens it from the groups and
// users screen. With the test directory server (VELMORA_TEST_LDAP, as scripts/test.sh starts
// it) the flow connects, opens a group and collects its members; without one it stops at the
// connection page.

import path from 'node:path';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { browse, formOf, screenshot, startServer, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, openFromPanel } from './main_form.test.mjs';

const PASSWORD = 'Directory1-pass';
const FORM = 'frmLDapManager';

function directoryLines() {
  const line = process.env.VELMORA_TEST_LDAP;
  if (!line) return null;
  const s = Object.fromEntries(line.split(/\s+/).filter(Boolean).map((w) => {
    const eq = w.indexOf('=');
    return [w.slice(0, eq), w.slice(eq + 1)];
  }));
  return ['[Directory velmora.test]', `URI=${s.uri}`, `CAFile=${s.ca}`, `BaseDN=${s.base}`,
    'AccountAttribute=uid', `ServiceDN=${s.reader}`, `ServicePassword=${s.readerpw}`];
}

for (const arabic of [false, true]) {
  test(`directory import: browse and collect (${arabic ? 'Arabic' : 'English'})`, async () => {
    const directory = directoryLines();
    const server = await startServer({
      demo: false,
      lines: [...(arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : []), ...(directory || [])],
    });
    const database = path.join(server.dir, 'files', 'Rent.db');
    try {
      await installWithBranch(server, PASSWORD);
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const users = await openFromPanel(page, main, 'btncbtn4', 'scr4', 'btncUsers',
          'GroupsUsersSec');
        await users.click('btnLdapImport');
        const form = formOf(page, FORM);
        await form.root.waitFor();
        await form.fill('edtDomain', 'velmora.test');
        await screenshot(page, 'ldap-manager-connection', arabic);
        if (!directory) return;

        await form.control('chbUseOpenObject').locator('input').uncheck();
        await form.control('ChShowGroup').locator('input').check();
        await form.click('btnOk');
        const groups = `[data-name="${FORM}"] [data-name="lbGroups"]`;
        const unknown = arabic ? 'غير معروف' : 'Unknown';
        await waitGridRows(page, groups, [`Cashiers :${unknown}`, `Clerks :${unknown}`,
          `Drivers :${unknown}`, `Mechanics :${unknown}`]);
        await page.locator(`${groups} [data-row="1"]`).dblclick();
        const members = `[data-name="${FORM}"] [data-name="trUser"]`;
        await waitGridRows(page, members, ['clerk1', 'clerk2', 'clerk3', 'clerk4', 'clerk5']);
        await page.locator(`${members} [data-row="2"]`).click();
        await form.waitValue('edtFullName', 'Clerk Number3');
        await form.control('PageControl1').scrollIntoViewIfNeeded();
        await screenshot(page, 'ldap-manager-account', arabic);
        await form.control('chbAddAll').locator('input').check();
        await waitGridRows(page, `[data-name="${FORM}"] [data-name="chList"]`,
          [1, 2, 3, 4, 5].map((n) => `clerk${n}@velmora.test`));
        await screenshot(page, 'ldap-manager-groups', arabic);
        await form.click('btn_Close');
        await form.root.waitFor({ state: 'detached' });
      });
      assert.equal(execFileSync('sqlite3', [database,
        "SELECT COUNT(*) FROM secUsers WHERE User_name LIKE '%@velmora.test'"]).toString().trim(), '0');
    } finally {
      await server.stop();
    }
  });
}
