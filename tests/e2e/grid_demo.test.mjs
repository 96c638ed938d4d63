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

// Where the keyboard is once the server has answered: in the grid ("grid" on its body,
// "editor" in an open editor) with its current cell as row:column, or else the name of the
// control that has it.
async function keyboardAt(page) {
  await page.waitForFunction(() => !document.body.classList.contains('v-busy'));
  return page.evaluate((grid) => {
    const active = document.activeElement;
    const root = document.querySelector(grid);
    if (!root || !root.contains(active)) return active?.closest('[data-name]')?.dataset.name || active?.tagName;
    const cell = root.querySelector('.v-current-cell');
    const where = active.classList.contains('v-grid-editor') ? 'editor' : 'grid';
    return `${where} ${cell?.closest('.v-grid-row')?.dataset.row}:${cell?.dataset.col}`;
  }, GRID);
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

  // Typing on a cell opens its editor with that character; Enter sends it. The grid keeps
  // the keyboard and its current cell across every answer of the server.
  await page.keyboard.press('ArrowDown');
  assert.equal(await keyboardAt(page), 'grid 1:0');
  await page.keyboard.press(next);
  await page.keyboard.type('<b>Brake</b>');
  assert.equal(await page.locator(`${GRID} .v-grid-editor`).getAttribute('aria-label'), arabic ? 'البند' : 'Item');
  await page.keyboard.press('Enter');
  await waitCell(page, 1, 1, '<b>Brake</b>');
  assert.equal(await keyboardAt(page), 'grid 1:1');
  // Escape outside the editor drops the record's changes.
  await page.keyboard.press('Escape');
  await waitCell(page, 1, 1, 'Tyre');
  assert.equal(await keyboardAt(page), 'grid 1:1');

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
  assert.equal(await keyboardAt(page), 'grid 1:2');
  await page.keyboard.press(next);
  await page.keyboard.type('3');
  await screenshot(page, 'db-grid-editing', arabic);
  await page.keyboard.press('Tab');
  await waitCell(page, 1, 5, '300');
  assert.equal(await keyboardAt(page), 'grid 1:4');
  // Leaving the row keeps it.
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction((grid) => document.querySelector(`${grid} .v-selected`)?.dataset.row === '0', GRID);
  await waitCell(page, 1, 3, '3');
  assert.equal(await keyboardAt(page), 'grid 0:4');

  // Insert adds a row, typed into at once; Escape drops it again.
  await page.keyboard.press('Insert');
  await waitRowCount(page, 4);
  await waitCell(page, 0, 1, '');
  assert.deepEqual((await drawnRows(page))[0], ['', '', '', '', '', '', '']);
  assert.equal((await drawnRows(page))[1][1], 'Oil');
  assert.equal(await keyboardAt(page), 'grid 0:4');
  await page.keyboard.type('9');
  assert.equal(await keyboardAt(page), 'editor 0:4');
  await page.keyboard.press('Enter');
  await waitCell(page, 0, 4, '9');
  assert.equal(await keyboardAt(page), 'grid 0:4');
  await page.keyboard.press('Escape');
  await waitRowCount(page, 3);
  assert.equal(await keyboardAt(page), 'grid 0:4');

  // Ctrl+Delete asks the frame's question first; Escape answers No.
  await page.keyboard.press('Control+Delete');
  const question = await dialogOf(page);
  assert.equal(await question.text(), arabic ? 'سيتم حذف هذا السجل ' : 'This record will be deleted ');
  await page.keyboard.press('Escape');
  await question.root.waitFor({ state: 'detached' });
  await waitRowCount(page, 3);
  assert.equal((await drawnRows(page))[1][1], 'Tyre');
  assert.equal(await keyboardAt(page), 'grid 0:4');

  // A control the user went to keeps the keyboard when the grid's answer comes after.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  await page.waitForFunction((grid) => document.querySelector(`${grid} .v-selected`)?.dataset.row === '1', GRID);
  assert.equal(await keyboardAt(page), 'btn_Save_db');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await keyboardAt(page), 'grid 1:4');

  // An empty cell is as tall as its row, so a double click reaches it.
  await page.keyboard.press('Insert');
  await waitRowCount(page, 4);
  await page.locator(`${GRID} .v-selected .v-grid-cell`).nth(1).dblclick();
  assert.match(await keyboardAt(page), /^editor \d+:1$/);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await waitRowCount(page, 3);
  await screenshot(page, 'db-grid', arabic);
}));
