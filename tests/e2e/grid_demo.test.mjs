// A grid bound to a dataset, edited in place with the keyboard only, in both languages: the
// demo screen's lines (a look-up column, a calculated column).

import assert from 'node:assert/strict';
import { dialogOf, inBothLanguages, screenshot, test } from './lib.mjs';

const GRID = '[data-name="GridDemo"] [data-name="grdLines"]';

// The texts of the drawn rows, in row order.
const drawnRows = (page) => page.evaluate((grid) => [...document.querySelectorAll(`${grid} .v-grid-spacer .v-grid-row`)]
  .sort((a, b) => Number(a.dataset.row) - Number(b.dataset.row))
  .map((r) => [...r.children].map((c) => c.textContent)), GRID);

async function waitCell(page, row, col, text) {
  await page.waitForFunction(([grid, r, c, t]) => {
    const cell = document.querySelector(`${grid} .v-grid-row[data-row="${r}"]`)?.children[c];
    return Boolean(cell) && !cell.querySelector('input, select') && cell.textContent === t;
  }, [GRID, row, col, text]);
}

const waitRowCount = (page, n) => page.waitForFunction(([grid, count]) =>
  document.querySelectorAll(`${grid} .v-grid-spacer .v-grid-row`).length === count, [GRID, n]);

test('a grid bound to a dataset is edited in place with the keyboard', () => inBothLanguages(async (page, arabic) => {
  await page.locator('[data-name="btnGridDemo"]').click();
  const body = page.locator(`${GRID} .v-grid-body`);
  await waitRowCount(page, 3);
  await body.focus();
  // The next column is on the left in Arabic.
  const next = arabic ? 'ArrowLeft' : 'ArrowRight';

  // Typing on a cell opens its editor with that character; Enter sends it.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press(next);
  await page.keyboard.type('<b>Brake</b>');
  assert.equal(await page.locator(`${GRID} .v-grid-editor`).getAttribute('aria-label'), arabic ? 'البند' : 'Item');
  await page.keyboard.press('Enter');
  await waitCell(page, 1, 1, '<b>Brake</b>');
  // Escape outside the editor drops the record's changes.
  await page.keyboard.press('Escape');
  await waitCell(page, 1, 1, 'Tyre');

  // F2 opens the editor on the cell's text; Escape in the editor only closes it.
  await page.keyboard.press('F2');
  assert.equal(await page.locator(`${GRID} .v-grid-editor`).inputValue(), 'Tyre');
  await page.keyboard.press('Escape');
  await waitCell(page, 1, 1, 'Tyre');
  assert.ok(await page.locator('[data-name="GridDemo"]').isVisible());

  // A look-up cell offers the server's items; the calculated column follows the quantity.
  await page.keyboard.press(next);
  await page.keyboard.press('Enter');
  const list = page.locator(`${GRID} select.v-grid-editor`);
  assert.deepEqual(await list.locator('option').allTextContents(),
    arabic ? ['', 'سيارة', 'حافلة', 'الفرع الرئيسي'] : ['', 'Car', 'Bus', 'Main branch']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitCell(page, 1, 2, arabic ? 'الفرع الرئيسي' : 'Main branch');
  await page.keyboard.press(next);
  await page.keyboard.type('3');
  await screenshot(page, 'db-grid-editing', arabic);
  await page.keyboard.press('Tab');
  await waitCell(page, 1, 5, '300');
  // Leaving the row keeps it.
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction((grid) => document.querySelector(`${grid} .v-selected`)?.dataset.row === '0', GRID);
  await waitCell(page, 1, 3, '3');

  // Insert adds a row; Escape drops it again.
  await page.keyboard.press('Insert');
  await waitRowCount(page, 4);
  await waitCell(page, 0, 1, '');
  assert.deepEqual((await drawnRows(page))[0], ['', '', '', '', '', '', '']);
  assert.equal((await drawnRows(page))[1][1], 'Oil');
  await page.keyboard.press('Escape');
  await waitRowCount(page, 3);

  // Ctrl+Delete asks the frame's question first.
  await page.keyboard.press('Control+Delete');
  const question = await dialogOf(page);
  assert.equal(await question.text(), arabic ? 'سيتم حذف هذا السجل ' : 'This record will be deleted ');
  await question.answer('no');
  await waitRowCount(page, 3);
  assert.equal((await drawnRows(page))[1][1], 'Tyre');
  await screenshot(page, 'db-grid', arabic);
}));
