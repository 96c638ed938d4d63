// Customers in both languages: the clerk opens the list from the main form, adds a customer
// (its ID type chosen from the look-up, its licence date picked in the calendar), sees it in
// the list, changes it, and filters the list by name.

import assert from 'node:assert/strict';
import { browse, formOf, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Customers1-pass';
const LIST_GRID = '[data-name="CustList"] [data-name="grdList"]';

const waitRows = (page, expected) => waitGridRows(page, LIST_GRID, expected);

for (const arabic of [false, true]) {
  test(`customers: list, add, edit and filter (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Phone, Is_active, ID_type, ID_number, "
        + "License_source, License_id) VALUES "
        + "(1, 1, 'أحمد سالم', '0551', 1, 1, '1001', 'L', '1'), "
        + "(1, 2, 'Ahmed Ali', '0662', 0, 1, '1002', 'L', '2')");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncCustomers');
        const list = formOf(page, 'CustList');
        await list.root.waitFor();
        await waitRows(page, ['1|أحمد سالم|0551|✓', '2|Ahmed Ali|0662|']);
        assert.equal(await list.enabled('btnPrint'), false);
        await screenshot(page, 'customers-list', arabic);

        // A new customer: the required fields, the ID type from its look-up, the licence
        // date from the calendar.
        await list.click('btnAdd');
        const edit = formOf(page, 'CustEdit');
        await edit.root.waitFor();
        await edit.fill('xCust_name', 'Khalid Omar');
        await edit.click('btntype');
        await page.locator('[data-name="GValueList"] [data-row="1"]').waitFor();
        await page.dblclick('[data-name="GValueList"] [data-row="1"]');
        await page.locator('[data-name="GeneralSearch"]').waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.querySelector('[data-name="CustEdit"] [data-name="xIdTypeName"]')?.textContent !== '');
        await edit.fill('xID_number', '2003');
        await edit.fill('xLicense_id', '3');
        await edit.fill('xLicense_source', 'Riyadh');
        await edit.fill('xPhone', '0503');
        await edit.click('btnLicense_date');
        const calendar = formOf(page, 'TUniFormCalendar');
        await calendar.root.waitFor();
        await calendar.click('W33');
        await calendar.click('edDay');
        await page.keyboard.press('Enter');
        await calendar.root.waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.querySelector('[data-name="CustEdit"] [data-name="btnLicense_date_"]')?.value !== '');
        await screenshot(page, 'customer-form', arabic);
        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });
        await waitRows(page, ['1|أحمد سالم|0551|✓', '2|Ahmed Ali|0662|', '3|Khalid Omar|0503|✓']);
        assert.equal(sql('SELECT Cust_id, ID_type, License_date > 0 FROM Customers WHERE Cust_name = \'Khalid Omar\''), '3|2|1');

        // It is changed; the list shows the change on the same row.
        await page.locator(`${LIST_GRID} [data-row="2"]`).dblclick();
        await edit.root.waitFor();
        await edit.waitValue('xCust_name', 'Khalid Omar');
        await edit.fill('xPhone', '0777');
        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });
        await waitRows(page, ['1|أحمد سالم|0551|✓', '2|Ahmed Ali|0662|', '3|Khalid Omar|0777|✓']);
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();

        // Filter by the start of a name typed with another letter form.
        await list.click('btnFilter');
        const filter = formOf(page, 'CustListFilter');
        await filter.root.waitFor();
        await filter.control('C2').locator('input').check();
        await filter.fill('xC2', 'احمد');
        await screenshot(page, 'customers-filter', arabic);
        await filter.click('btnOK');
        await filter.root.waitFor({ state: 'detached' });
        await waitRows(page, ['1|أحمد سالم|0551|✓']);
        await list.click('btnRefresh');
        await waitRows(page, ['1|أحمد سالم|0551|✓', '2|Ahmed Ali|0662|', '3|Khalid Omar|0777|✓']);
      });
    } finally {
      await server.stop();
    }
  });
}
