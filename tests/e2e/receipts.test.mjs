// A receipt in both languages: the clerk opens it from the main form's financial panel,
// picks a contract with a balance due, is refused an amount above the debt, then saves one
// in cash; the number shows only then and the customer's balance falls by the amount.

import assert from 'node:assert/strict';
import { browse, dialogOf, formOf, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Receipts1-pass';

for (const arabic of [false, true]) {
  test(`receipts: a contract picked, a refusal, a receipt saved (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كورولا', 'Corolla'); "
        + "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES "
        + "('111AAA', 1, 1, 1, 2020, 2); "
        + "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Debits) VALUES (1, 1, 'Zaid', 150); "
        + "INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Vehicle_id, Out_date, In_date, "
        + "Check_in, Freq, Rate, Debits) VALUES (1, 1, 1, '111AAA', 20240228, 20240301, 0, 1, 150, 150);");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('x60ColorButton5');
        await main.control('scr5').waitFor();
        await main.click('btncCreditsadvice');
        const picker = formOf(page, 'ContractSelect');
        await picker.root.waitFor();
        await page.locator('[data-name="ContractSelect"] [data-name="dbgContracts"] [data-row="0"]').click();
        await picker.click('btnOk');
        await picker.root.waitFor({ state: 'detached' });

        const form = formOf(page, 'TransCredits');
        await form.root.waitFor();
        assert.equal(await form.control('xCust_id').textContent(), '1');
        assert.equal(await form.control('xTrans_id').textContent(), '');
        await form.fill('xCredits', '150.5');
        await form.click('btnSave_db1');
        const box = await dialogOf(page);
        assert.equal((await box.text()).trim(), arabic ? 'لا يمكن تسديد مبلغ اكبر من قيمة التأجير.'
          : 'Credit value is greater than value of rent.');
        await box.answer('ok');
        assert.equal(sql('SELECT COUNT(*) FROM Vouchers'), '0');

        await form.fill('xCredits', '100');
        await form.fill('xRemarks', 'first payment');
        await form.click('btnSave_db1');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="TransCredits"] [data-name="xTrans_id"]')?.textContent === '1');
        await screenshot(page, 'receipt-saved', arabic);
        assert.equal(sql('SELECT Trans_id, Cust_id, Contract_id FROM Vouchers'), '1|1|1');
        assert.equal(Number(sql('SELECT Debits - Credits FROM Customers WHERE Cust_id = 1')), 50);
        await form.click('btnClose');
        await form.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
