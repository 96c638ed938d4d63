// The user log in the browser, in both languages: a date picked in the calendar, Backspace in
// its read-only box forgets it, the range dialog opens on today, and Escape closes the log.

import assert from 'node:assert/strict';
import { formOf, inBothLanguages, screenshot, test } from './lib.mjs';

const ROWS = '[data-name="UserLog"] [data-name="grdLog"] .v-grid-spacer .v-grid-row';

const waitRows = (page, count) => page.waitForFunction(
  ([sel, n]) => document.querySelectorAll(sel).length === n, [ROWS, count]);

test('the user log searches from a picked date that Backspace forgets', () => inBothLanguages(async (page, arabic) => {
  await page.locator('[data-name="btnUserLogDemo"]').click();
  const log = formOf(page, 'UserLog');
  await log.root.waitFor();
  await log.click('btnSearch');
  await waitRows(page, 3);

  // From today on: only the row far ahead.
  await log.click('btnDateFrom');
  const calendar = formOf(page, 'TUniFormCalendar');
  await calendar.root.waitFor();
  await calendar.click('btnOK');
  await calendar.root.waitFor({ state: 'detached' });
  await page.waitForFunction(() => /^\d{8}$/.test(
    document.querySelector('[data-name="UserLog"] [data-name="xDateFrom"]')?.value));
  await log.click('btnSearch');
  await waitRows(page, 1);
  await screenshot(page, 'user-log', arabic);

  await log.control('xDateFrom').focus();
  await page.keyboard.press('Backspace');
  await log.waitValue('xDateFrom', '');
  await log.click('btnSearch');
  await waitRows(page, 3);

  // The range dialog starts at today to today, written by direction.
  await log.click('btnClearLog');
  const range = formOf(page, 'AskForRangeF');
  await range.root.waitFor();
  const from = await range.value('xDateFrom');
  assert.match(from, arabic ? /^\d{4}\/\d{2}\/\d{2}$/ : /^\d{2}\/\d{2}\/\d{4}$/);
  assert.equal(await range.value('xDateTo'), from);
  await screenshot(page, 'user-log-range', arabic);
  await range.click('btnCancel');
  await range.root.waitFor({ state: 'detached' });
  await waitRows(page, 3);

  await log.control('btnSearch').focus();
  await page.keyboard.press('Escape');
  await log.root.waitFor({ state: 'detached' });
}));
