// A vehicle's repairs in both languages: the clerk opens the maintenance overview from the
// main form, goes to a vehicle's history, adds a repair in the grid with the keyboard, picks
// its dates from the calendar with the space key, and saves it; the repair takes the next
// number of the vehicle and its total follows quantity by cost.

import assert from 'node:assert/strict';
import { answerCalendar, browse, dayFrom, dialogOf, formOf, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Repairs1-pass';
const HISTORY = '[data-name="Repairs2"] [data-name="dbgRepairs"]';

const dashed = (d) => `${d % 100}-${Math.floor(d / 100) % 100}-${Math.floor(d / 10000)}`;

async function waitCell(page, row, col, text) {
  await page.waitForFunction(([grid, r, c, t]) => {
    const cell = document.querySelector(`${grid} .v-grid-row[data-row="${r}"]`)?.children[c];
    return Boolean(cell) && !cell.querySelector('input, select') && cell.textContent === t;
  }, [HISTORY, row, col, text]).catch(async (e) => {
    const rows = await page.locator(`${HISTORY} .v-grid-spacer .v-grid-row`)
      .evaluateAll((all) => all.map((x) => [...x.children].map((c) => c.textContent).join('|')));
    throw new Error(`${e.message}\ncell ${row}:${col} is not "${text}"; rows: ${JSON.stringify(rows)}`);
  });
}

// Moves the grid's current cell to that column with the arrow keys.
async function toColumn(page, arabic, col) {
  for (let i = 0; i < 10; i++) {
    const at = await page.evaluate((g) => Number(document.querySelector(`${g} .v-current-cell`)?.dataset.col), HISTORY);
    if (at === col) return;
    const right = at < col;
    await page.keyboard.press(right !== arabic ? 'ArrowRight' : 'ArrowLeft');
    await page.waitForFunction(([g, was]) => Number(document.querySelector(`${g} .v-current-cell`)?.dataset.col) !== was,
      [HISTORY, at]);
  }
  throw new Error(`column ${col} not reached`);
}

// The calendar opened by the space key on a date cell: a Gregorian date is typed and taken.
async function pickWithSpace(page, date) {
  await page.keyboard.press(' ');
  await answerCalendar(page, date);
  await page.locator(`${HISTORY} .v-grid-body`).focus();
}

for (const arabic of [false, true]) {
  test(`repairs: a repair is added in a vehicle's history (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      const earlier = dayFrom(new Date(), -20);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (1, 1, 'كامري', 'Camry'); "
        + 'INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, Status_id) VALUES '
        + "('111AAA', 1, 1, 1, 2022, 0); "
        + 'INSERT INTO Repairs (Vehicle_id, Trans_id, Trans_Date, Item_id, Qty, Cost) VALUES '
        + `('111AAA', 1, ${earlier}, 1, 1, 80);`);
      const [oil, tire] = arabic ? ['تغيير زيت', 'تغيير إطار'] : ['Change oil', 'Change tire'];
      const start = dayFrom(new Date(), -3);
      const end = dayFrom(new Date(), -1);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Transactions');
        await main.control('scr3').waitFor();
        await main.click('btncVehicleRepair');
        const overview = formOf(page, 'Repairs1');
        await overview.root.waitFor();
        await page.locator('[data-name="Repairs1"] [data-name="DBGrid1"] .v-grid-row[data-row="0"]').click();
        await overview.click('btnOk');

        const history = formOf(page, 'Repairs2');
        await history.root.waitFor();
        await waitGridRows(page, HISTORY, [`1|${dashed(earlier)}||1|${oil}|1|80|80`]);
        assert.match(await history.control('VName').textContent(), arabic ? /كامري/ : /Camry/);

        // Insert adds the row with today's date and one of the item; its number comes at the save.
        const body = page.locator(`${HISTORY} .v-grid-body`);
        await body.focus();
        await page.keyboard.press('Insert');
        await waitCell(page, 0, 5, '1');
        await waitCell(page, 0, 0, '');

        // The code from its list; the description names it.
        await toColumn(page, arabic, 3);
        await page.keyboard.press('Enter');
        const list = page.locator(`${HISTORY} select.v-grid-editor`);
        assert.deepEqual(await list.locator('option').allTextContents(), ['', '1', '2']);
        await list.selectOption({ label: '2' });
        await list.press('Enter');
        await waitCell(page, 0, 4, tire);

        for (const [col, text] of [[5, '2'], [6, '150']]) {
          await toColumn(page, arabic, col);
          await page.keyboard.type(text);
          await page.keyboard.press('Enter');
          await waitCell(page, 0, col, text);
        }
        await waitCell(page, 0, 7, '300');

        // The space on a date cell opens the calendar; the picked date fills the cell.
        await toColumn(page, arabic, 2);
        await pickWithSpace(page, end);
        await waitCell(page, 0, 2, dashed(end));
        await toColumn(page, arabic, 1);
        await pickWithSpace(page, start);
        await waitCell(page, 0, 1, dashed(start));
        await screenshot(page, 'repairs-history-typed', arabic);

        await history.click('btnSave_db1');
        await waitCell(page, 0, 0, '2');
        assert.equal(sql('SELECT Trans_id, Trans_Date, Trans_EndDate, Item_id, Qty, Cost, Trans_DateH > 0 '
          + "FROM Repairs WHERE Vehicle_id = '111AAA' ORDER BY Trans_id"),
        `1|${earlier}||1|1|80|\n2|${start}|${end}|2|2|150|1`);
        await screenshot(page, 'repairs-history', arabic);

        // An end before the start is refused and nothing is written.
        await body.focus();
        await toColumn(page, arabic, 2);
        await pickWithSpace(page, dayFrom(new Date(), -10));
        await history.click('btnSave_db1');
        const refusal = await dialogOf(page);
        assert.equal((await refusal.text()).trim(),
          arabic ? 'تاريخ النهاية قبل تاريخ البداية.' : 'The end date is before the start date.');
        await refusal.answer('ok');
        await history.click('btnCancel_db1');
        await waitCell(page, 0, 2, dashed(end));
      });
    } finally {
      await server.stop();
    }
  });
}
