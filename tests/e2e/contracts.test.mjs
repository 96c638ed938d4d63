// Contracts in both languages: the clerk opens the list from the main form on contracts
// written by the set-up, filters it by customer numbers, sorts it, deletes an open contract
// (its vehicle becomes available and it stays listed) and is refused one with a receipt.

import assert from 'node:assert/strict';
import { browse, dialogOf, formOf, screenshot, test, waitSql } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Contracts1-pass';
// An 8 x 8 GIF.
const TINY_GIF = 'R0lGODlhCAAIAIAAAP8AAAAA/ywAAAAACAAIAAACJUSIECHCgAEDBkSIECHCgAEDBkSIECHCgAEDBkSIECHCgAEDBgUAOw==';
const LIST_GRID = '[data-name="ContractList"] [data-name="grdList"]';

// The contract numbers of the list's rows, in the grid's order.
const shownIds = (page) => page.locator(`${LIST_GRID} .v-grid-spacer .v-grid-row`)
  .evaluateAll((rows) => rows.map((r) => r.children[0]?.textContent));

async function waitIds(page, expected) {
  await page.waitForFunction(([grid, want]) => {
    const rows = [...document.querySelectorAll(`${grid} .v-grid-spacer .v-grid-row`)];
    return JSON.stringify(rows.map((r) => r.children[0]?.textContent)) === JSON.stringify(want);
  }, [LIST_GRID, expected]).catch(async (e) => {
    throw new Error(`${e.message}\nrows: ${JSON.stringify(await shownIds(page))}`);
  });
}

for (const arabic of [false, true]) {
  test(`contracts: list, filter, sort and delete (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كورولا', 'Corolla'); "
        + "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES "
        + "('111AAA', 1, 1, 1, 2020, 1), ('222BBB', 1, 1, 1, 2021, 1); "
        + "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Debits) VALUES "
        + "(1, 1, 'Zaid', 150), (1, 2, 'Adam', 70); "
        + "INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Vehicle_id, Out_date, In_date, "
        + "Check_in, Debits) VALUES (1, 1, 1, '111AAA', 20240228, 20240301, 0, 100), "
        + "(1, 2, 2, '222BBB', 20240301, 20240310, 0, 70), "
        + "(1, 3, 1, '111AAA', 20240101, 20240105, 1, 50);");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btncRentcontracts');
        const list = formOf(page, 'ContractList');
        await list.root.waitFor();
        await waitIds(page, ['1', '2', '3']);
        assert.equal(await list.control('btnExportToExcel').isVisible(), false);
        for (const shown of ['btnAdd', 'btnEdit', 'btnPrint']) {
          assert.equal(await list.control(shown).isVisible(), true, shown);
        }
        await screenshot(page, 'contracts-list', arabic);

        await list.click('btnFilter');
        const filter = formOf(page, 'ContractListFilter');
        await filter.root.waitFor();
        await filter.control('C1').locator('input').check();
        await filter.fill('F1a', '1');
        await screenshot(page, 'contracts-filter', arabic);
        await filter.click('btnOK');
        await filter.root.waitFor({ state: 'detached' });
        await waitIds(page, ['1', '3']);

        // Highest number first; the filter is dropped and the mode ticked.
        await list.click('btnSort');
        const menu = page.locator('.v-menu');
        await menu.waitFor();
        await menu.locator('.dropdown-item').nth(5).click();
        await menu.waitFor({ state: 'detached' });
        await waitIds(page, ['3', '2', '1']);
        await list.click('btnSort');
        await menu.waitFor();
        const ticks = await menu.locator('.dropdown-item')
          .evaluateAll((items) => items.map((i) => i.getAttribute('aria-checked')));
        assert.equal(ticks.indexOf('true'), 5);
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });

        // The open contract 2: deleted, still listed, its vehicle available again.
        await page.locator(`${LIST_GRID} [data-row="1"]`).click();
        await page.locator(`${LIST_GRID} .v-selected[data-row="1"]`).waitFor();
        await list.click('btnDel');
        let box = await dialogOf(page);
        assert.match(await box.text(), /\(2\)/);
        await screenshot(page, 'contracts-delete', arabic);
        await box.answer('yes');
        // The list looks as before: the delete is seen in the database first.
        await waitSql(sql, 'SELECT Deleted FROM Contracts WHERE Contract_id = 2', '1');
        await waitIds(page, ['3', '2', '1']);
        await page.locator(`${LIST_GRID} .v-selected[data-row="1"]`).waitFor();
        assert.equal(sql("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '222BBB'"), '0');
        assert.equal(sql("SELECT Debits FROM Customers WHERE Cust_id = 2"), '0');

        // Contract 1's licence photo: uploaded from the file chooser, shown through the
        // session's own address; the camera control offers the phone's back camera. Storing
        // saves the contract, so it is made complete first.
        sql("UPDATE Contracts SET Out_Time = 900, Freq = 2, Rate = 50, Km_Allow = 200, "
          + "Km_Cost = 1, Out_Km = 1000 WHERE Contract_id = 1; "
          + "UPDATE Customers SET License_Exp_date = 20991231 WHERE Cust_id = 1;");
        await page.locator(`${LIST_GRID} [data-row="2"]`).click();
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();
        await list.click('btnEdit');
        const edit = formOf(page, 'ContractEdit');
        await edit.root.waitFor();
        await edit.control('btn_Img2').locator('input[type=file]').setInputFiles({
          name: 'licence.gif', mimeType: 'image/gif', buffer: Buffer.from(TINY_GIF, 'base64'),
        });
        await page.waitForFunction(() => {
          const img = document.querySelector('[data-name="ContractEdit"] [data-name="Pic2"]');
          return /^\/api\/picture\/[0-9a-f]{32}$/.test(img?.getAttribute('src') || '')
            && img.complete && img.naturalWidth === 8;
        });
        assert.match(sql("SELECT Photo_2 FROM Contracts WHERE Contract_id = 1"),
          /^Contract_id=1_[0-9A-F]{32}$/);
        const camera = edit.control('btn_Cam2').locator('input[type=file]');
        assert.equal(await camera.getAttribute('capture'), 'environment');
        assert.equal(await camera.getAttribute('accept'), 'image/*');
        await edit.control('grpPhotos').scrollIntoViewIfNeeded();
        await screenshot(page, 'contracts-photo', arabic);
        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });

        // Contract 1 has a receipt: refused before any question.
        sql("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id, Cust_id, Credits) "
          + "VALUES (1, 0, 1, 1, 1, 10)");
        await page.locator(`${LIST_GRID} [data-row="2"]`).click();
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();
        await list.click('btnDel');
        box = await dialogOf(page);
        assert.equal((await box.text()).trim(), arabic ? 'لايمكن إلغاء أو تعديل هذا العقد.'
          : "Can't edit or delete this contract.");
        await box.answer('ok');
        assert.equal(sql("SELECT Deleted FROM Contracts WHERE Contract_id = 1"), '0');
      });
    } finally {
      await server.stop();
    }
  });
}
