// A rental from start to end in both languages: the clerk rents a vehicle to a customer with
// a down payment, takes a receipt for the contract, checks the vehicle in three days late
// with kilometres beyond the allowance and closes the contract; the contract's and the
// customer's balances then hold the rent, the late days, the kilometres and both payments.

import assert from 'node:assert/strict';
import { browse, dayFrom, dialogOf, formOf, pickDate, pickFirst, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Rental1-pass';

// A print button opens the report view on a PDF of the session's own.
async function seePrintout(page, form, button, shot, arabic) {
  await form.click(button);
  const view = formOf(page, 'FormUrlView');
  await view.root.waitFor();
  await page.waitForFunction(() =>
    document.querySelector('[data-name="FormUrlView"] iframe.v-pdf')?.getAttribute('src'));
  const src = await page.locator('[data-name="FormUrlView"] iframe.v-pdf').getAttribute('src');
  const response = await page.request.get(new URL(src, page.url()).toString());
  assert.equal(response.status(), 200);
  assert.equal((await response.body()).subarray(0, 5).toString(), '%PDF-');
  await screenshot(page, shot, arabic);
  await view.click('btnClose');
  await view.root.waitFor({ state: 'detached' });
}

for (const arabic of [false, true]) {
  test(`rental: rent with a down payment, a receipt, a late check-in (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    // Handed over five days ago for two days: three days late today (both read once, so
    // that a midnight between them changes nothing).
    const now = new Date();
    const today = dayFrom(now, 0);
    const outDate = dayFrom(now, -5);
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كامري', 'Camry'); "
        + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id, '
        + 'Normal_rent, Repair_Rent, ExtraKM_Normal_rent, ExtraKM_Repair_rent, Month_Normal_rent, '
        + 'Month_Repair_Rent, Year_Normal_rent, Year_Repair_Rent, Current_Km) VALUES '
        + "('333CCC', 1, 1, 1, 2022, 0, 100, 80, 0.5, 0.4, 2400, 2000, 25000, 20000, 10000); "
        + 'INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Is_active, Age, License_Exp_date, '
        + "Debits_max) VALUES (1, 1, 'Zaid Salem', 1, 30, 20991231, 0);");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);

        // ---- the contract: customer, vehicle, period and a down payment of 50 ----
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btncCarRent');
        const contract = formOf(page, 'ContractEdit');
        await contract.root.waitFor();
        await contract.click('btn_Cust_ID');
        await pickFirst(page, 'CustSelecTUniForm', 'dbgCustomers', 'btnSelect');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="ContractEdit"] [data-name="XCustName1"]')?.textContent === 'Zaid Salem');
        await contract.click('bnSearch');
        await pickFirst(page, 'Vehicle_SelecTUniForm', 'dbgVehicles', 'btnOk');
        await contract.waitValue('xRate', '100');
        await pickDate(page, contract, 'btn_Out_date', outDate);
        await contract.fill('xFreq', '2');
        await contract.fill('xKm_Allow', '100');
        await contract.fill('xPaid', '50');
        await screenshot(page, 'rental-contract', arabic);
        await contract.click('btnSave_db1');
        await contract.waitValue('xTrans_id', '1');
        await screenshot(page, 'rental-contract-saved', arabic);
        assert.equal(sql('SELECT Contract_id, Cust_id, Vehicle_id, Out_date, Freq, Rate, Out_Km, Trans_id, Paid FROM Contracts'),
          `1|1|333CCC|${outDate}|2|100|10000|1|50`);
        assert.equal(sql("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '333CCC'"), '1');
        assert.equal(sql('SELECT Trans_type, Trans_id, Contract_id, Credits FROM Vouchers'), '0|1|1|50');
        assert.equal(sql('SELECT Debits, Credits FROM Contracts'), '200|50');
        assert.equal(sql('SELECT Debits - Credits FROM Customers WHERE Cust_id = 1'), '150');
        await seePrintout(page, contract, 'btnPrint', 'rental-contract-pdf', arabic);
        await contract.click('btnClose');
        await contract.root.waitFor({ state: 'detached' });

        // ---- a receipt of 100 for the contract ----
        await main.click('x60ColorButton5');
        await main.control('scr5').waitFor();
        await main.click('btncCreditsadvice');
        await pickFirst(page, 'ContractSelect', 'dbgContracts', 'btnOk');
        const receipt = formOf(page, 'TransCredits');
        await receipt.root.waitFor();
        assert.equal(await receipt.control('xCust_id').textContent(), '1');
        // Today picked in the Hijri calendar: the Gregorian date follows.
        const [hd, hm, hy] = (await receipt.value('xTrans_DateH')).split('-').map(Number);
        await receipt.fill('xTrans_Date', '');
        await pickDate(page, receipt, 'btnTrans_DateH', hy * 10000 + hm * 100 + hd);
        const dmy = (d) => [d % 100, Math.floor(d / 100) % 100].map((x) => String(x).padStart(2, '0'))
          .concat(String(Math.floor(d / 10000))).join('-');
        await receipt.waitValue('xTrans_Date', dmy(today));
        await receipt.fill('xCredits', '100');
        await receipt.click('btnSave_db1');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="TransCredits"] [data-name="xTrans_id"]')?.textContent === '2');
        await screenshot(page, 'rental-receipt', arabic);
        assert.equal(sql('SELECT Trans_Date, Credits FROM Vouchers WHERE Trans_id = 2'), `${today}|100`);
        assert.equal(sql('SELECT Debits - Credits FROM Customers WHERE Cust_id = 1'), '50');
        await seePrintout(page, receipt, 'btnPrint_db1', 'rental-receipt-pdf', arabic);
        await receipt.click('btnClose');
        await receipt.root.waitFor({ state: 'detached' });

        // ---- the check-in: back today at the hand-over's hour, 200 km beyond the allowance ----
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btnccheckin');
        await pickFirst(page, 'ContractSelect', 'dbgContracts', 'btnOk');
        const checkIn = formOf(page, 'CheckIN');
        await checkIn.root.waitFor();
        const outTime = Number(sql('SELECT Out_Time FROM Contracts WHERE Contract_id = 1'));
        const hhmm = `${String(Math.floor(outTime / 100)).padStart(2, '0')}:${String(outTime % 100).padStart(2, '0')}`;
        await pickDate(page, checkIn, 'btn_Arrival_date', today);
        await checkIn.fill('xArrival_time', hhmm);
        // Allowed: 10000 + 2 days x 100 + 3 late days x 100 = 10500.
        await checkIn.fill('xArrival_Km', '10700');
        await checkIn.waitValue('xExtra_Km', '200');
        await checkIn.click('btnSave_db1');
        // The preview already shows the figures: the save is done when the row is no longer edited.
        await checkIn.waitEnabled('btnSave_db1', false);
        await page.waitForFunction(() =>
          document.querySelector('[data-name="CheckIN"] [data-name="xExtra_days"]')?.value === '3');
        await screenshot(page, 'rental-checkin', arabic);
        assert.equal(sql('SELECT Extra_days, Extra_time, Extra_days_cost, Extra_Km, Extra_Km_cost, Check_in FROM Contracts'),
          '3|0|300|200|100|0');

        // The balance (600 - 150) is above the customer's credit limit of 0: asked first.
        await checkIn.click('btnCheckIN');
        const sure = arabic ? ' هل أنت متأكد؟' : ' Are you sure?';
        const first = await dialogOf(page);
        assert.equal((await first.text()).trim(), (arabic ? 'حد الإئتمان لايسمح بإنهاء عقد الإيجار.'
          : 'Maximum allowed credits for customer is not enough to finish the contract.') + sure);
        await screenshot(page, 'rental-credit-limit', arabic);
        // The second question follows at once: the dialog changes its text, it does not leave.
        const finish = arabic ? 'سيتم إنهاء عقد الإيجار واستلام السيارة المؤجرة.' : 'Attempt to finish this contract.';
        await first.root.locator('[data-kind="yes"]').click();
        await page.locator('.v-dialog-text', { hasText: finish }).waitFor();
        const second = await dialogOf(page);
        assert.equal((await second.text()).trim(), finish + sure);
        await second.answer('yes');
        await checkIn.waitEnabled('btnCheckIN', false);
        await screenshot(page, 'rental-closed', arabic);
        await checkIn.click('btnClose');
        await checkIn.root.waitFor({ state: 'detached' });

        // ---- the balances: rent 200, late days 300, kilometres 100; paid 50 and 100 ----
        assert.equal(sql('SELECT Check_in, Debits, Credits FROM Contracts'), '1|600|150');
        assert.equal(sql('SELECT Debits - Credits FROM Customers WHERE Cust_id = 1'), '450');
        assert.equal(sql("SELECT Status_id, Current_Km FROM Vehicles WHERE Vehicle_id = '333CCC'"), '0|10700');
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btncRentcontracts');
        const list = formOf(page, 'ContractList');
        await list.root.waitFor();
        const row = page.locator('[data-name="ContractList"] [data-name="grdList"] [data-row="0"]');
        await row.click();
        await page.locator('[data-name="ContractList"] [data-name="grdList"] .v-selected[data-row="0"]').waitFor();
        await screenshot(page, 'rental-list', arabic);
        // The closed contract shown on its screen: its totals, and nothing written by looking.
        const stored = sql('SELECT * FROM Contracts');
        await list.click('btnEdit');
        const shown = formOf(page, 'ContractEdit');
        await shown.root.waitFor();
        await shown.waitValue('xContNetCost', '450');
        assert.equal(await shown.value('xDebits'), '600');
        assert.equal(await shown.value('xCredits'), '150');
        await shown.control('xContNetCost').scrollIntoViewIfNeeded();
        await screenshot(page, 'rental-balances', arabic);
        await shown.click('btnClose');
        await shown.root.waitFor({ state: 'detached' });
        assert.equal(sql('SELECT * FROM Contracts'), stored);
      });
    } finally {
      await server.stop();
    }
  });
}
