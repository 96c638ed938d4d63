// The look-up lists from the main form, in both languages: a colour is added in the grid with
// the keyboard, saved, and given the first number; a nameless entry is refused.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import assert from 'node:assert/strict';
import { browse, dialogOf, formOf, screenshot, startServer, test } from './lib.mjs';
import { installWithBranch, logInWithBranch } from './main_form.test.mjs';

const PASSWORD = 'Weekend1-pass';
const GRID = '[data-name="SetupForms"] [data-name="grdLColor"]';

async function waitCell(page, row, col, text) {
  await page.waitForFunction(([grid, r, c, t]) => {
    const cell = document.querySelector(`${grid} .v-grid-row[data-row="${r}"]`)?.children[c];
    return Boolean(cell) && !cell.querySelector('input, select') && cell.textContent === t;
  }, [GRID, row, col, text]);
}

for (const arabic of [false, true]) {
  test(`colours are added in the look-up lists (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startServer({
      demo: false, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [],
    });
    try {
      await installWithBranch(server, PASSWORD);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);

        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncSetupData');
        const lists = formOf(page, 'SetupForms');
        await lists.root.waitFor();

        // Insert adds a row; its number column takes no typing, the names do.
        const body = page.locator(`${GRID} .v-grid-body`);
        await body.focus();
        await page.keyboard.press('Insert');
        await waitCell(page, 0, 0, '1');
        const editor = page.locator(`${GRID} .v-grid-editor`);
        for (const [col, name] of [[1, 'أحمر'], [2, 'Red']]) {
          await page.keyboard.press(arabic ? 'ArrowLeft' : 'ArrowRight');
          await page.waitForFunction(([g, c]) => document.querySelector(`${g} .v-current-cell`)
            ?.dataset.col === String(c), [GRID, col]);
          await page.keyboard.press('F2');
          await editor.waitFor();
          await editor.fill(name);
          await editor.press('Enter');
          await waitCell(page, 0, col, name);
        }
        await lists.click('btn_Save_DBColor');
        await waitCell(page, 0, 0, '1');
        await waitCell(page, 0, 2, 'Red');
        await screenshot(page, 'setup-forms', arabic);

        // No name at all is refused with the screen's message.
        await body.focus();
        await page.keyboard.press('Insert');
        await lists.click('btn_Save_DBColor');
        const refusal = await dialogOf(page);
        assert.equal(await refusal.text(), arabic ? 'يجب ادخال اسم البند' : 'You Must enter Name of Item');
        await refusal.answer('ok');
        await lists.click('btnCancel_DBColor');
      });
      const stored = execFileSync('sqlite3', [path.join(server.dir, 'files', 'Rent.db'),
        'SELECT Item_id, Name_a, Name_e FROM LColor;']).toString().trim();
      assert.equal(stored, '1|أحمر|Red');
    } finally {
      await server.stop();
    }
  });
}
