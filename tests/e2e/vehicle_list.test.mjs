// The vehicles list in both languages: the clerk opens it from the main form, sees the cars
// of every branch with the names of the language, filters them by model year, and goes to a
// plate.

import { browse, dialogOf, formOf, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Vehicles1-pass';
const LIST_GRID = '[data-name="VehicleList"] [data-name="grdList"]';

const waitRows = (page, expected) => waitGridRows(page, LIST_GRID, expected);

for (const arabic of [false, true]) {
  test(`vehicles: list every branch and filter by model year (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (2, 'فرع الشمال', 'North'); "
        + "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), (2, 'كيا', 'Kia'); "
        + 'INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES '
        + "(1, 1, 'كامري', 'Camry'), (2, 1, 'ريو', 'Rio'); "
        + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES '
        + "('1111AAA', 1, 1, 1, 2022, 0), ('2222BBB', 2, 2, 1, 2020, 2), ('3333CCC', 1, 2, 1, 2022, 0), "
        + "('4444DDD', 2, NULL, NULL, 2019, NULL);");
      const [head, north, toyota, kia, camry, rio, available, maintenance] = arabic
        ? ['الفرع الرئيسي', 'فرع الشمال', 'تويوتا', 'كيا', 'كامري', 'ريو', 'متاح للتأجير', 'في الصيانة']
        : ['Head office', 'North', 'Toyota', 'Kia', 'Camry', 'Rio', 'Available', 'Maintenance'];
      const rows = {
        a: `1111AAA|${toyota}|${camry}|2022|${head}|${available}`,
        b: `2222BBB|${kia}|${rio}|2020|${north}|${maintenance}`,
        c: `3333CCC|${kia}|${rio}|2022|${head}|${available}`,
        d: `4444DDD|||2019|${north}|`,
      };

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncVechilesList');
        const list = formOf(page, 'VehicleList');
        await list.root.waitFor();
        await waitRows(page, [rows.a, rows.b, rows.c, rows.d]);
        await screenshot(page, 'vehicles-list', arabic);

        // The model year, typed as digits.
        await list.click('btnFilter');
        const filter = formOf(page, 'VehicleListFilter');
        await filter.root.waitFor();
        await filter.control('C5').locator('input').check();
        await filter.fill('xC5', '2022');
        await screenshot(page, 'vehicles-filter', arabic);
        await filter.click('btnOK');
        await filter.root.waitFor({ state: 'detached' });
        await waitRows(page, [rows.a, rows.c]);
        await screenshot(page, 'vehicles-list-filtered', arabic);

        // Go to a plate among the rows shown; one not shown is not found.
        await list.click('btnGoto');
        const ask = formOf(page, 'UniFormAskFor');
        await ask.root.waitFor();
        await ask.fill('F1', '3333CCC');
        await ask.click('btnOK');
        await ask.root.waitFor({ state: 'detached' });
        await page.locator(`${LIST_GRID} .v-selected[data-row="1"]`).waitFor();
        await list.click('btnGoto');
        await ask.root.waitFor();
        await ask.fill('F1', '2222BBB');
        await ask.click('btnOK');
        const box = await dialogOf(page);
        const said = await box.text();
        const expected = arabic ? 'رقم اللوحة غير موجود.' : "The specified plate doesn't exist.";
        if (said !== expected) throw new Error(`go to said: ${said}`);
        await box.answer('ok');

        await list.click('btnRefresh');
        await waitRows(page, [rows.a, rows.b, rows.c, rows.d]);
      });
    } finally {
      await server.stop();
    }
  });
}
