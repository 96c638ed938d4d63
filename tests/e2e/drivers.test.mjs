// Drivers in both languages: the clerk opens the list from the main form, adds a driver (ID type
// and nationality from their look-ups, the licence date from the calendar), sees it in the list
// and filters the list by name.

import assert from 'node:assert/strict';
import { browse, formOf, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Drivers1-pass';
const LIST_GRID = '[data-name="DriversList"] [data-name="grdList"]';

const waitRows = (page, expected) => waitGridRows(page, LIST_GRID, expected);

// Opens a look-up of the driver form and takes its first row.
async function pickFirst(page, edit, button, label) {
  await edit.click(button);
  await page.locator('[data-name="GValueList"] [data-row="0"]').waitFor();
  await page.dblclick('[data-name="GValueList"] [data-row="0"]');
  await page.locator('[data-name="GeneralSearch"]').waitFor({ state: 'detached' });
  await page.waitForFunction((name) => document.querySelector(`[data-name="DriverEdit"] [data-name="${name}"]`)?.textContent !== '', label);
}

for (const arabic of [false, true]) {
  test(`drivers: list, add and filter (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO Drivers (Branch_id, Driver_id, Driver_name, Phone, Is_active, ID_type, ID_number, "
        + "ID_serial, License_id, License_date, License_source) VALUES "
        + "(1, 1, 'سالم احمد', '0551', 1, 1, '5001', 'S1', 'L1', 20200101, 'R'), "
        + "(1, 2, 'Omar Said', '0662', 0, 1, '5002', 'S2', 'L2', 20200101, 'R')");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncDrivers');
        const list = formOf(page, 'DriversList');
        await list.root.waitFor();
        await waitRows(page, ['1|سالم احمد|0551|✓', '2|Omar Said|0662|']);

        await list.click('btnAdd');
        const edit = formOf(page, 'DriverEdit');
        await edit.root.waitFor();
        await edit.fill('xDriver_name', 'Yousef Nasser');
        await pickFirst(page, edit, 'btntype', 'xIdTypeName');
        await pickFirst(page, edit, 'btn_Nation', 'xNationName');
        await edit.fill('xID_number', '5003');
        await edit.fill('xID_serial', 'S3');
        await edit.fill('xLicense_id', 'L3');
        await edit.fill('xLicense_source', 'Jeddah');
        await edit.fill('xPhone', '0773');
        await edit.click('btn_License_date');
        const calendar = formOf(page, 'TUniFormCalendar');
        await calendar.root.waitFor();
        await calendar.click('W33');
        await calendar.click('edDay');
        await page.keyboard.press('Enter');
        await calendar.root.waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.querySelector('[data-name="DriverEdit"] [data-name="btn_License_date_"]')?.value !== '');
        await screenshot(page, 'driver-form', arabic);
        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });
        await waitRows(page, ['1|سالم احمد|0551|✓', '2|Omar Said|0662|', '3|Yousef Nasser|0773|✓']);
        assert.equal(sql("SELECT Driver_id, License_date > 0, National_id > 0 FROM Drivers WHERE ID_number = '5003'"), '3|1|1');
        await screenshot(page, 'drivers-list', arabic);

        // A name typed with another alef finds the stored one.
        await list.click('btnFilter');
        const filter = formOf(page, 'DriversListFilter');
        await filter.root.waitFor();
        await filter.control('C2').locator('input').check();
        await filter.fill('xC2', 'سالم أحمد');
        await filter.click('btnOK');
        await filter.root.waitFor({ state: 'detached' });
        await waitRows(page, ['1|سالم احمد|0551|✓']);
      });
    } finally {
      await server.stop();
    }
  });
}
