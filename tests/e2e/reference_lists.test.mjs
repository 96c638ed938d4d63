// Vehicle reference lists in both languages: the administrator adds a maker by typing in the
// makers grid, then a model of that maker in the models grid, and both are in the database.

import assert from 'node:assert/strict';
import { browse, formOf, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Weekend1-pass';

// Types into a cell of the grid's current row with the keyboard, as a user does (the arrows
// reach the column, Enter opens its editor and sends it), and waits until the server's row
// shows the text.
async function typeCell(page, form, grid, row, col, text, arabic) {
  const selector = `[data-name="${form}"] [data-name="${grid}"]`;
  await page.locator(`${selector} .v-grid-body`).focus();
  const [back, next] = arabic ? ['ArrowRight', 'ArrowLeft'] : ['ArrowLeft', 'ArrowRight'];
  for (let i = 0; i < 3; i += 1) await page.keyboard.press(back);
  for (let i = 0; i < col; i += 1) await page.keyboard.press(next);
  await page.keyboard.press('Enter');
  const editor = page.locator(`${selector} .v-grid-editor`);
  await editor.fill(text);
  await editor.press('Enter');
  await page.waitForFunction(([s, r, c, t]) => {
    const shown = document.querySelector(`${s} .v-grid-row[data-row="${r}"]`)?.children[c];
    return Boolean(shown) && !shown.querySelector('input, select') && shown.textContent === t;
  }, [selector, row, col, text]);
}

for (const arabic of [false, true]) {
  test(`a maker and its model are added in the grids (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);

        // The maker, typed into a new row of the makers list.
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncListMaker');
        const makers = formOf(page, 'ListMaker');
        await makers.root.waitFor();
        await makers.click('btnAdd_db');
        await makers.waitEnabled('btnSave_db');
        await typeCell(page, 'ListMaker', 'dbgList', 0, 1, 'هيونداي', arabic);
        await typeCell(page, 'ListMaker', 'dbgList', 0, 2, 'Hyundai', arabic);
        await screenshot(page, 'maker-typed', arabic);
        await makers.click('btnSave_db');
        await makers.waitEnabled('btnAdd_db');
        await screenshot(page, 'maker-saved', arabic);
        assert.equal(sql('SELECT Item_id, Name_a, Name_e FROM LMaker'), '1|هيونداي|Hyundai');
        await makers.click('btnClose');
        await makers.root.waitFor({ state: 'detached' });

        // Its first model, typed into the models grid beside the makers.
        await main.click('btnc_Setupdata');
        await main.click('btncSetupModel');
        const models = formOf(page, 'SetupModels');
        await models.root.waitFor();
        // The maker is shown by its name in the page's language.
        await page.waitForFunction((name) => document.querySelector(
          '[data-name="SetupModels"] [data-name="dbgMakers"] .v-grid-row[data-row="0"]')?.textContent === name,
        arabic ? 'هيونداي' : 'Hyundai');
        await models.click('btnAdd_db2');
        await models.waitEnabled('btnSave_db2');
        await typeCell(page, 'SetupModels', 'dbgModels', 0, 2, 'Accent', arabic);
        await models.click('btnSave_db2');
        await models.waitEnabled('btnAdd_db2');
        await screenshot(page, 'model-saved', arabic);
        // One name given: the other copies it; the first model of the maker is 1.
        assert.equal(sql('SELECT Maker_id, Model_id, Name_a, Name_e FROM Vehicle_models'),
          '1|1|Accent|Accent');
      });
    } finally {
      await server.stop();
    }
  });
}
