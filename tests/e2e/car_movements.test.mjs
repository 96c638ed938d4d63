// A car moved out of the yard and back, in both languages: from the main form's rental panel
// through the movements list to a new movement, refused a rented car first; saved, it takes
// its number and its car; checked in, the car is available again at its arrival reading.

import assert from 'node:assert/strict';
import { browse, dialogOf, formOf, screenshot, test, waitSql } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Moves1-pass';

// 111AAA stands available at 10000 km; 222BBB is rented.
async function installWithCars(server) {
  await installWithBranch(server, PASSWORD);
  const vehicle = (plate, status) => `('${plate}', 1, 1, 1, 2023, ${status}, 100, 10000)`;
  server.sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
    + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كامري', 'Camry'); "
    + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id, Normal_rent, '
    + `Current_Km) VALUES ${vehicle('111AAA', 0)}, ${vehicle('222BBB', 1)};`);
}

for (const arabic of [false, true]) {
  const language = arabic ? 'Arabic' : 'English';

  test(`car_movements: a car moved out and checked back in (${language})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithCars(server);
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btnCarMove');
        const list = formOf(page, 'CarMovementsList');
        await list.root.waitFor();
        await list.click('btnAdd');
        const form = formOf(page, 'CarMovementsEdit');
        await form.root.waitFor();
        assert.equal(await form.value('xTrans_id'), '');

        await form.fill('xVehicle_id', '222BBB');
        await form.click('btnSave_db1');
        const box = await dialogOf(page);
        assert.equal((await box.text()).trim(), arabic ? 'السيارة المحددة غير متاحة للتحركات حالياً.'
          : 'The specified vehicle is not available for Movement.');
        await box.answer('ok');
        assert.equal(sql('SELECT COUNT(*) FROM Car_Movements_List'), '0');

        await form.fill('xVehicle_id', '111AAA');
        await form.waitValue('xOut_km', '10000');
        await screenshot(page, 'car-movement-new', arabic);
        await form.click('btnSave_db1');
        await form.waitValue('xTrans_id', '1');
        assert.equal(sql("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '111AAA'"), '5');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="CarMovementsEdit"] [data-name="XVehicles"]')?.textContent.startsWith('Toyota'));

        await form.fill('xArrival_km', '10250');
        await form.click('btnCheckIN');
        const sure = await dialogOf(page);
        assert.equal((await sure.text()).trim(), arabic ? 'سيتم تسليم السيارة هل أنت متأكد؟'
          : 'Car will be Checked  in Are you sure?');
        await sure.answer('yes');
        await waitSql(sql, 'SELECT Check_in, Out_km, Arrival_km, Used_km FROM Car_Movements_List', '1|10000|10250|250');
        assert.equal(await form.value('xOut_km'), '10000');
        assert.equal(sql("SELECT Status_id, Current_km FROM Vehicles WHERE Vehicle_id = '111AAA'"), '0|10250');
        await form.waitEnabled('btnCheckIN', false);
        await screenshot(page, 'car-movement-checked-in', arabic);
        await form.click('btnClose');
        await form.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
