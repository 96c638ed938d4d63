// The list pattern in the browser, in both languages: the sort menu that drops below its
// button, and the filter dialog with its number list that takes only what a list can hold.

import assert from 'node:assert/strict';
import { formOf, inBothLanguages, screenshot, test } from './lib.mjs';

const ROWS = '[data-name="ListDemo"] [data-name="grdList"] .v-grid-spacer .v-grid-row';

// The numbers of the drawn rows, in row order, once they are these.
async function waitRows(page, numbers) {
  await page.waitForFunction(([sel, want]) => {
    const got = [...document.querySelectorAll(sel)]
      .sort((a, b) => Number(a.dataset.row) - Number(b.dataset.row))
      .map((r) => r.children[0].textContent);
    return JSON.stringify(got) === JSON.stringify(want);
  }, [ROWS, numbers]);
}

test('a list sorts from the menu under its button and filters by a number list', () => inBothLanguages(async (page, arabic) => {
  await page.locator('[data-name="btnListDemo"]').click();
  const list = formOf(page, 'ListDemo');
  await list.root.waitFor();
  await waitRows(page, ['1', '2', '3', '4']);

  await list.click('btnSort');
  const menu = page.locator('.v-menu');
  await menu.waitFor();
  assert.deepEqual(await menu.locator('.dropdown-item').allTextContents(),
    arabic ? ['الرقم', 'الاسم'] : ['Number', 'Name']);
  // Just below the button, on its reading side; the first item takes the keyboard.
  const b = await list.control('btnSort').boundingBox();
  const m = await menu.boundingBox();
  assert.ok(Math.abs(m.y - (b.y + b.height)) <= 2, `${m.y} ${b.y + b.height}`);
  if (arabic) assert.ok(Math.abs(m.x + m.width - (b.x + b.width)) <= 2);
  else assert.ok(Math.abs(m.x - b.x) <= 2);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), arabic ? 'الرقم' : 'Number');
  await screenshot(page, 'list-sort-menu', arabic);
  // Escape closes the menu, not the list.
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  assert.ok(await list.root.isVisible());

  await list.click('btnSort');
  assert.deepEqual(await menu.locator('.dropdown-item').evaluateAll((items) => items.map((i) => i.getAttribute('aria-checked'))),
    ['true', 'false']);
  await menu.locator('.dropdown-item').nth(1).click();
  await menu.waitFor({ state: 'detached' });
  // By name, folded alike: Latin first, then أحمد among the alefs before باسم.
  await waitRows(page, ['2', '1', '4', '3']);

  await list.click('btnFilter');
  const filter = formOf(page, 'ListDemoFilter');
  await filter.root.waitFor();
  await filter.control('xC1').pressSequentially('1a, 4x');
  assert.equal(await filter.value('xC1'), '1, 4');
  await filter.control('C1').locator('input').check();
  await screenshot(page, 'list-filter', arabic);
  await filter.click('btnOK');
  await filter.root.waitFor({ state: 'detached' });
  await waitRows(page, ['1', '4']);
}));
