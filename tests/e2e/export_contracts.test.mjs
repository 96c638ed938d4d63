// The contracts export in both languages: the clerk opens it from the transactions panel,
// picks a period in the calendar, and prints the contracts of the period as a PDF.

import assert from 'node:assert/strict';
import { browse, formOf, pickDate, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, openFromPanel, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Export1-pass';


for (const arabic of [false, true]) {
  test(`contracts export: a period printed (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (901, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (901, 1, 'كورولا', 'Corolla'); "
        + "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES ('111AAA', 1, 901, 1, 2020, 0); "
        + "INSERT INTO Customers (Branch_id, Cust_id, Cust_name) VALUES (1, 3, 'Zaid'); "
        + 'INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Vehicle_id, Out_date, In_date, Arrival_date, '
        + 'Rate_id, Freq, Check_in, Deleted, Debits) VALUES '
        + "(1, 1, 3, '111AAA', 20240302, 20240304, 20240304, 0, 2, 1, 0, 300);");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const form = await openFromPanel(page, main, 'btnc_Transactions', 'scr3', 'btncExportexcel',
          'RepExportToExcel');
        await pickDate(page, form, 'btn_From', 20240301);
        await pickDate(page, form, 'btn_to', 20240310);
        await page.waitForFunction(() => document.querySelector('[data-name="RepExportToExcel"] [data-name="XTo"]')
          ?.textContent.includes('2024'));
        assert.notEqual(await form.control('XToH').textContent(), '');
        await screenshot(page, 'export-contracts', arabic);

        await form.click('ExportToExcel');
        const view = formOf(page, 'FormUrlView');
        await view.root.waitFor();
        await page.waitForFunction(() =>
          document.querySelector('[data-name="FormUrlView"] iframe.v-pdf')?.getAttribute('src'));
        const src = await page.locator('[data-name="FormUrlView"] iframe.v-pdf').getAttribute('src');
        const response = await page.request.get(new URL(src, page.url()).toString());
        assert.equal(response.status(), 200);
        assert.equal((await response.body()).subarray(0, 5).toString(), '%PDF-');
        await screenshot(page, 'export-contracts-pdf', arabic);
        await view.click('btnClose');
        await view.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
