// The maintenance overview in both languages: the clerk opens it from the main form and sees
// the branch's cars with the cost of each repair day, a car without repairs on a row of its
// own; a repair written meanwhile shows on Refresh.

import { browse, formOf, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Repairs1-pass';
const GRID = '[data-name="Repairs1"] [data-name="DBGrid1"]';

for (const arabic of [false, true]) {
  test(`repairs: the maintenance overview (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (2, 'فرع الشمال', 'North'); "
        + "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), (2, 'كيا', 'Kia'); "
        + 'INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES '
        + "(1, 1, 'كامري', 'Camry'), (2, 1, 'ريو', 'Rio'); "
        + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES '
        + "('1111AAA', 1, 1, 1, 2022, 0), ('3333CCC', 1, 2, 1, 2021, 0), ('2222BBB', 2, 2, 1, 2020, 0); "
        + 'INSERT INTO Repairs (Vehicle_id, Trans_id, Trans_Date, Item_id, Qty, Cost) VALUES '
        + "('1111AAA', 1, 20240305, 1, 2, 150), ('1111AAA', 2, 20240305, 1, 1, 20.5), "
        + "('1111AAA', 3, 20240410, 1, 1, 85.25), ('2222BBB', 1, 20240305, 1, 1, 999);");
      const [camry, rio] = arabic
        ? ['[1111AAA] تويوتا - كامري (2022)', '[3333CCC] كيا - ريو (2021)']
        : ['[1111AAA] Toyota - Camry (2022)', '[3333CCC] Kia - Rio (2021)'];
      const day = (d, m) => (arabic ? `2024/${m}/${d}` : `${d}/${m}/2024`);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btncVehicleRepair');
        const overview = formOf(page, 'Repairs1');
        await overview.root.waitFor();
        await waitGridRows(page, GRID, [
          `${camry}|320.5|${day('05', '03')}`,
          `${camry}|85.25|${day('10', '04')}`,
          `${rio}||`,
        ]);
        await screenshot(page, 'repairs-overview', arabic);

        sql("INSERT INTO Repairs (Vehicle_id, Trans_id, Trans_Date, Item_id, Qty, Cost) VALUES "
          + "('3333CCC', 1, 20240501, 1, 3, 10.5);");
        await overview.click('btnRefresh');
        await waitGridRows(page, GRID, [
          `${camry}|320.5|${day('05', '03')}`,
          `${camry}|85.25|${day('10', '04')}`,
          `${rio}|31.5|${day('01', '05')}`,
        ]);
        await overview.click('btnCancel');
        await overview.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
