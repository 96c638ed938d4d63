// The changes of an open contract in both languages: the clerk extends it by a few days,
// being refused a period of nothing first, and moves it to another vehicle, being refused
// kilometres that do not add up first. The database then holds the moved return date with
// its Hijri twin, the repointed contract, both vehicles' states and the change's readings.

import assert from 'node:assert/strict';
import { browse, dayFrom, dialogOf, formOf, pickFirst, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Changes1-pass';

// The Hijri twin of a Gregorian yyyymmdd, by the browser's arithmetical calendar (the
// tabular one the stored twins follow), as yyyymmdd.
function hijriOf(date) {
  const parts = new Intl.DateTimeFormat('en-u-ca-islamic-tbla', {
    year: 'numeric', month: 'numeric', day: 'numeric', timeZone: 'UTC',
  }).formatToParts(new Date(Date.UTC(Math.floor(date / 10000), Math.floor(date / 100) % 100 - 1, date % 100)));
  const part = (type) => Number(parts.find((p) => p.type === type).value);
  return part('year') * 10000 + part('month') * 100 + part('day');
}

const dashed = (d) => [d % 100, Math.floor(d / 100) % 100].map((x) => String(x).padStart(2, '0'))
  .concat(String(Math.floor(d / 10000))).join('-');

// Contract 1 of customer 1, out since yesterday on 111AAA (10000 km) for three days at 100
// a day; 222BBB stands available and 333CCC in the workshop. Their years tell them apart
// on the screens' labels, which name a vehicle without its plate.
async function installWithContract(server, inDate) {
  await installWithBranch(server, PASSWORD);
  const vehicle = (plate, year, status) => `('${plate}', 1, 1, 1, ${year}, ${status}, 100, 10000)`;
  server.sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
    + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كامري', 'Camry'); "
    + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id, Normal_rent, '
    + `Current_Km) VALUES ${vehicle('111AAA', 2022, 1)}, ${vehicle('222BBB', 2024, 0)}, ${vehicle('333CCC', 2023, 2)}; `
    + "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Is_active, Debits) VALUES (1, 1, 'Zaid Salem', 1, 300); "
    + 'INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Vehicle_id, Out_date, Out_Km, Rate_id, '
    + 'Freq, Rate, In_date, In_dateH, Check_in, Deleted, Debits) VALUES '
    + `(1, 1, 1, '111AAA', ${dayFrom(new Date(), -1)}, 10000, 0, 3, 100, ${inDate}, ${hijriOf(inDate)}, 0, 0, 300);`);
}

// Opens a screen of the main form's rental panel on the one open contract.
async function openOnContract(page, main, button, name) {
  await main.click('btnc_Transactions');
  await main.control('scr3').waitFor();
  await main.click(button);
  await pickFirst(page, 'ContractSelect', 'dbgContracts', 'btnOk');
  const form = formOf(page, name);
  await form.root.waitFor();
  return form;
}

// The refusal a save meets, in the session's language; nothing is written and the screen
// stays open on what was typed.
async function refused(page, form, text) {
  await form.click('btnSave_db1');
  const box = await dialogOf(page);
  assert.equal((await box.text()).trim(), text);
  await box.answer('ok');
  assert.equal(await form.root.count(), 1);
}

for (const arabic of [false, true]) {
  const language = arabic ? 'Arabic' : 'English';

  test(`contract_changes: an extension moves the return date and its twin (${language})`, async () => {
    // Back the day after tomorrow; four more days bring it to six days from today.
    const now = new Date();
    const inDate = dayFrom(now, 2);
    const moved = dayFrom(now, 6);
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithContract(server, inDate);
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const extend = await openOnContract(page, main, 'btncrentextend', 'ContractExtend');
        await page.waitForFunction((d) =>
          document.querySelector('[data-name="ContractExtend"] [data-name="xInDate"]')?.textContent === d, dashed(inDate));
        assert.equal(await extend.control('XCustName').textContent(), 'Zaid Salem');
        assert.equal(await extend.value('xFreq'), '1');
        assert.equal(await extend.control('lblxFreq').textContent(), arabic ? 'عدد الأيام' : 'Days');

        await extend.fill('xRate', '100');
        await extend.fill('xFreq', '0');
        await refused(page, extend, arabic ? 'عدد المدد غير صحيح.' : 'Incorrect number of periods.');
        assert.equal(sql('SELECT COUNT(*) FROM Extend_rent'), '0');
        assert.equal(sql('SELECT In_date FROM Contracts'), String(inDate));

        await extend.fill('xFreq', '4');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="ContractExtend"] [data-name="xTotalCost"]')?.textContent === '400.00');
        await screenshot(page, 'contract-extend', arabic);
        await extend.click('btnSave_db1');
        // A saved extension closes its screen.
        await extend.root.waitFor({ state: 'detached' });
        assert.equal(sql('SELECT Trans_id, Rate_id, Freq, Rate FROM Extend_rent'), '1|0|4|100');
        assert.equal(sql('SELECT In_date, In_dateH, Debits FROM Contracts'), `${moved}|${hijriOf(moved)}|700`);

        // Opened again, the contract shows its new return date and the next extension's number.
        const again = await openOnContract(page, main, 'btncrentextend', 'ContractExtend');
        await page.waitForFunction((d) =>
          document.querySelector('[data-name="ContractExtend"] [data-name="xInDate"]')?.textContent === d, dashed(moved));
        assert.equal(await again.value('xTrans_id'), '2');
        await screenshot(page, 'contract-extended', arabic);
        await again.click('btnClose');
        await again.root.waitFor({ state: 'detached' });
        assert.equal(sql('SELECT COUNT(*) FROM Extend_rent'), '1');
      });
    } finally {
      await server.stop();
    }
  });

  test(`contract_changes: a vehicle change repoints the contract and swaps the vehicles (${language})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithContract(server, dayFrom(new Date(), 2));
      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const change = await openOnContract(page, main, 'btncchangevehcle', 'ChangeRent');
        const model = arabic ? 'تويوتا - كامري' : 'Toyota - Camry';
        await page.waitForFunction((t) =>
          document.querySelector('[data-name="ChangeRent"] [data-name="XVehicles"]')?.textContent === t, `${model}(2022)`);
        assert.equal(await change.value('xOut_km'), '10000');

        // Only the branch's available vehicle is offered: not the rented one, not the workshop's.
        const combo = change.control('cmdb_Vehicle_id_2');
        const offered = (await combo.locator('option').allTextContents()).filter((t) => t.trim());
        assert.deepEqual(offered, [`222BBB: [222BBB] ${model} (2024)`]);
        await combo.selectOption({ label: offered[0] });
        await page.waitForFunction((t) =>
          document.querySelector('[data-name="ChangeRent"] [data-name="XVehicles2"]')?.textContent === t, `${model}(2024)`);

        // Back below its hand-over reading, then handed over without a reading.
        await change.fill('xArrival_km', '9999');
        await change.fill('xOut_Km_2', '20000');
        await refused(page, change, arabic ? 'عداد كيلومتر الوصول غير صحيح.' : 'Incorrect arrival km.');
        await change.fill('xArrival_km', '10350');
        await change.fill('xOut_Km_2', '');
        await refused(page, change, arabic ? 'عداد كيلومتر الخروج غير صحيح.' : 'Incorrect check-out km.');
        assert.equal(sql('SELECT COUNT(*) FROM Change_rent'), '0');
        assert.equal(sql("SELECT Vehicle_id, Status_id FROM Vehicles WHERE Status_id < 2 ORDER BY Vehicle_id"),
          '111AAA|1\n222BBB|0');

        await change.fill('xOut_Km_2', '20000');
        await change.fill('Bar2', '75');
        await change.waitValue('xUsed_km', '350');
        await change.click('btnSave_db1');
        // The saved change stays on the screen, no longer open to edits.
        await change.waitEnabled('btnSave_db1', false);
        for (const edit of ['xArrival_km', 'xOut_Km_2', 'Bar2', 'xChange_cost', 'cmdb_Vehicle_id_2']) {
          assert.equal(await change.control(edit).isEditable(), false, edit);
        }
        assert.equal(await change.control('XVehicles').textContent(), `${model}(2022)`);
        assert.equal(await change.control('XVehicles2').textContent(), `${model}(2024)`);
        assert.equal(await change.control('XCustName').textContent(), 'Zaid Salem');
        await screenshot(page, 'contract-vehicle-changed', arabic);

        assert.equal(sql('SELECT Trans_id, Vehicle_id, Out_km, Arrival_km, Used_km, Vehicle_id_2, Out_Km_2, '
          + 'Fuel_out_2 FROM Change_rent'), '1|111AAA|10000|10350|350|222BBB|20000|75');
        assert.equal(sql('SELECT Vehicle_id, Out_Km, Fuel_out, Used_km FROM Contracts'), '222BBB|20000|75|350');
        assert.equal(sql('SELECT Vehicle_id, Status_id, Current_Km FROM Vehicles ORDER BY Vehicle_id'),
          '111AAA|0|10350\n222BBB|1|10000\n333CCC|2|10000');
        await change.click('btnClose');
        await change.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
