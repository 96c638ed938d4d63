// Groups and users in both languages: the administrator makes a group and a user of it with
// a password and some screens refused, logs off, and the new user logs in: a granted screen
// opens, a refused one does not.

import assert from 'node:assert/strict';
import { browse, closeLicenceWarning, dialogOf, formOf, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, openFromPanel, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Admin1-pass';
const USER_PASSWORD = 'Sara-2-pass';
const TREE = '[data-name="GroupsUsersSec"] [data-name="Tree"]';
const RIGHTS = '[data-name="UserDetails"] [data-name="G"]';

// The drawn row of a grid whose first cell is the text.
const rowOf = (page, grid, text) => page.locator(`${grid} .v-grid-spacer .v-grid-row`)
  .filter({ has: page.locator('.v-grid-cell:first-child', { hasText: text }) }).first();

for (const arabic of [false, true]) {
  test(`groups and users: a new user sees only the screens granted (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const tree = await openFromPanel(page, main, 'btncbtn4', 'scr4', 'btncUsers',
          'GroupsUsersSec');
        await screenshot(page, 'admin-users-tree', arabic);

        // A group.
        await tree.click('btnAddGroup');
        const group = formOf(page, 'GroupDetails');
        await group.root.waitFor();
        await group.fill('xUser_name', 'Front desk');
        await screenshot(page, 'admin-users-group', arabic);
        await group.click('btnSave');
        await group.root.waitFor({ state: 'detached' });
        await tree.click('btnRefresh');
        const row = rowOf(page, TREE, 'Front desk');
        await row.waitFor();
        await row.click();
        await page.locator(`${TREE} .v-selected`, { hasText: 'Front desk' }).waitFor();

        // Its user: every screen's Operate off, then the customers back on.
        await tree.click('btnAddUser');
        const user = formOf(page, 'UserDetails');
        await user.root.waitFor();
        await user.fill('xUser_name', 'sara');
        await user.fill('xUser_pass', USER_PASSWORD);
        await user.fill('xpass', USER_PASSWORD);
        const operate = (tick) => page.waitForFunction(([g, t]) => {
          const rows = [...document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`)];
          return rows.length > 0 && rows.every((r) => r.children[1]?.textContent === t);
        }, [RIGHTS, tick]);
        await user.control('xOperateAll').locator('input').check();
        await operate('✓');
        await user.control('xOperateAll').locator('input').uncheck();
        await operate('');
        const customers = rowOf(page, RIGHTS, arabic ? 'قوائم العملاء' : 'Customers list');
        await customers.locator('[data-col="1"]').click();
        await page.keyboard.press(' ');
        await page.waitForFunction(([g, t]) => [...document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`)]
          .some((r) => r.children[0].textContent === t && r.children[1].textContent === '✓'),
        [RIGHTS, arabic ? 'قوائم العملاء' : 'Customers list']);
        await screenshot(page, 'admin-users-user', arabic);
        await user.click('btnSave');
        await user.root.waitFor({ state: 'detached' });
        assert.equal(sql("SELECT secUsersList.Features FROM secUsersList JOIN secUsers USING (User_id) "
          + "WHERE User_name = 'sara' AND Sec_name = 'Cust_List'"), '15');
        assert.equal(sql("SELECT secUsersList.Features FROM secUsersList JOIN secUsers USING (User_id) "
          + "WHERE User_name = 'sara' AND Sec_name = 'Drivers_List'"), '14');
        // The hash is stored, never the password.
        assert.match(sql("SELECT User_pass FROM secUsers WHERE User_name = 'sara'"), /^\$argon2/);
        sql("INSERT INTO Branch_user (Branch_id, User_id) SELECT 1, User_id FROM secUsers "
          + "WHERE User_name = 'sara'");
        await tree.click('btn_close');
        await tree.root.waitFor({ state: 'detached' });

        // Log off; the new user logs in.
        await main.click('UniImage1');
        await page.waitForFunction(() => document.querySelector('[data-name="PF1"]')?.offsetParent === null);
        await main.click('btnLogin');
        const login = formOf(page, 'SecLogin');
        await login.root.waitFor();
        await login.fill('XUserName', 'sara');
        await login.fill('XPassword', USER_PASSWORD);
        await login.click('btnOk');
        const picker = formOf(page, 'BranchSelect');
        await picker.root.waitFor();
        // The licence warning after the login is a printout of a screen refused to her.
        const refusal = await dialogOf(page);
        assert.match(await refusal.text(), arabic ? /ليس لديك الصلاحية/ : /You do not have permission/);
        await refusal.answer('ok');
        assert.equal(await closeLicenceWarning(page), false);
        await picker.control('grdBr').locator('[data-row="0"]').click();
        await picker.click('btnOk');
        await picker.root.waitFor({ state: 'detached' });
        assert.match(await main.control('xLogedin').textContent(), /sara/);

        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        // Refused: nothing opens.
        await main.click('btncDrivers');
        await page.waitForTimeout(400);
        assert.equal(await page.locator('[data-name="DriversList"]').count(), 0);
        // The main form keeps both buttons; the granted one opens its screen.
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        assert.equal(await main.control('btncDrivers').isVisible(), true);
        await main.click('btncCustomers');
        await formOf(page, 'CustList').root.waitFor();
      });
    } finally {
      await server.stop();
    }
  });
}
