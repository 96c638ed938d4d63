// The car movements list in both languages: the clerk opens it from the main form, sees the
// branch's movements only, filters them by driver, sorts the latest returns first, and deletes
// a movement still out, which gives its car back.

import assert from 'node:assert/strict';
import { browse, dialogOf, formOf, screenshot, test, waitGridRows, waitSql } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Movements1-pass';
const LIST_GRID = '[data-name="CarMovementsList"] [data-name="grdList"]';

const waitRows = (page, expected) => waitGridRows(page, LIST_GRID, expected);
const numbers = (page) => page.locator(`${LIST_GRID} .v-grid-spacer .v-grid-row`)
  .evaluateAll((rows) => rows.map((r) => r.children[0].textContent));

for (const arabic of [false, true]) {
  test(`car movements: list, filter, sort and delete (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql('INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (2, \'فرع\', \'Other\'); '
        + "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (901, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (901, 1, 'كورولا', 'Corolla'); "
        + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES '
        + "('111AAA', 1, 901, 1, 2020, 5), ('222BBB', 1, 901, 1, 2021, 0), ('999ZZZ', 2, 901, 1, 2020, 5); "
        + "INSERT INTO Drivers (Branch_id, Driver_id, Driver_name, ID_number) VALUES (1, 1, 'Basem', '11'), "
        + "(1, 2, 'Adam', '12'), (2, 1, 'Other', '21'); "
        + 'INSERT INTO Car_Movements_List (Branch_id, Trans_id, Vehicle_id, Driver_id, Date_Out, Date_In, '
        + 'Out_Time, Out_km, Arrival_km, Used_km, Check_in) VALUES '
        + "(1, 1, '111AAA', 1, 20240228, NULL, 900, 15000, 0, 0, 0), "
        + "(1, 2, '222BBB', 2, 20240301, 20240305, 900, 15000, 15200, 200, 1), "
        + "(1, 12, '222BBB', 1, 20240301, 20240310, 900, 15200, 15300, 100, 1), "
        + "(2, 1, '999ZZZ', 1, 20240301, NULL, 900, 100, 0, 0, 0);");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btnCarMove');
        const list = formOf(page, 'CarMovementsList');
        await list.root.waitFor();
        await page.waitForFunction((g) => document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`).length === 3, LIST_GRID);
        assert.deepEqual(await numbers(page), ['1', '2', '12']);
        await screenshot(page, 'car-movements-list', arabic);

        await list.click('btnFilter');
        const filter = formOf(page, 'CarMoveListFilter');
        await filter.root.waitFor();
        await filter.control('C7').locator('input').check();
        await filter.control('xC7').selectOption({ label: '1: Basem' });
        await screenshot(page, 'car-movements-filter', arabic);
        await filter.click('btnOK');
        await filter.root.waitFor({ state: 'detached' });
        await page.waitForFunction((g) => document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`).length === 2, LIST_GRID);
        assert.deepEqual(await numbers(page), ['1', '12']);

        // The last sort item: the latest returns first, a car still out last.
        await list.click('btnSort');
        const menu = page.locator('.v-menu');
        await menu.waitFor();
        await screenshot(page, 'car-movements-sort', arabic);
        // The last item is clicked where the menu shows it: within the page, above the button
        // when there is no room below.
        const last = menu.locator('[role="menuitemradio"]').last();
        const box = await last.boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= page.viewportSize().height, JSON.stringify(box));
        await last.click();
        await menu.waitFor({ state: 'detached' });
        await page.waitForFunction((g) => [...document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`)]
          .map((r) => r.children[0].textContent).join(',') === '12,2,1', LIST_GRID);

        await page.locator(`${LIST_GRID} [data-row="2"]`).click();
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();
        await list.click('btnDel');
        const sure = await dialogOf(page);
        await sure.answer('yes');
        await page.waitForFunction((g) => [...document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`)]
          .map((r) => r.children[0].textContent).join(',') === '12,2', LIST_GRID);
        await waitSql(sql, "SELECT Status_id FROM Vehicles WHERE Vehicle_id = '111AAA'", '0');
        assert.equal(sql('SELECT Branch_id || \'-\' || Trans_id FROM Car_Movements_List ORDER BY 1'), '1-12\n1-2\n2-1');
        assert.equal(sql("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '999ZZZ'"), '5');
      });
    } finally {
      await server.stop();
    }
  });
}
