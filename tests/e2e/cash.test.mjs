// The branch's cash in both languages: the clerk draws cash from the box (refused above what
// it holds), reads the day's cash book, and cancels the draw from the transaction list; the
// book's balances then count it no more.

import assert from 'node:assert/strict';
import {
  browse, dayFrom, dialogOf, focusedName, formOf, screenshot, test, waitGridRows, waitSql,
} from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Cash1-pass';
const BOOK_GRID = '[data-name="CashBook"] [data-name="G"]';
const LIST_GRID = '[data-name="TransList"] [data-name="grdList"]';

// The cash book's balance panel, row by row: previous, day's credit, day's debit, closing.
const PANEL = {
  cash: ['CashPrevBalance', 'CashSumCredits', 'CashSumDebits', 'CurrCash'],
  checks: ['ChecksPrevBalance', 'ChecksSumCredits', 'ChecksSumDebits', 'CurrChecks'],
  cards: ['CardsPrevBalance', 'CreditsSumCredits', 'CreditsSumDebits', 'CurrCredits'],
  total: ['PrevBalance', 'SumCredits', 'SumDebits', 'CurrTotal'],
};

async function waitPanel(page, expected) {
  await page.waitForFunction(([panel, want]) => Object.entries(panel).every(([row, cells]) =>
    cells.every((c, i) => document.querySelector(`[data-name="CashBook"] [data-name="${c}"]`)
      ?.textContent === want[row][i])), [PANEL, expected]).catch(async (e) => {
    const shown = {};
    for (const [row, cells] of Object.entries(PANEL)) {
      shown[row] = await Promise.all(cells.map((c) =>
        page.locator(`[data-name="CashBook"] [data-name="${c}"]`).textContent()));
    }
    throw new Error(`${e.message}\npanel: ${JSON.stringify(shown)}`);
  });
}

async function openFromCashPanel(page, main, button, form) {
  await main.click('x60ColorButton5');
  await main.control('scr5').waitFor();
  await main.click(button);
  const opened = formOf(page, form);
  await opened.root.waitFor();
  return opened;
}

for (const arabic of [false, true]) {
  test(`cash: a draw, the day's cash book, a cancel from the list (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    // Both read once, so that a midnight between them changes nothing.
    const now = new Date();
    const today = dayFrom(now, 0);
    const yesterday = dayFrom(now, -1);
    const shown = (d) => {
      const [y, m, day] = [Math.floor(d / 10000), String(Math.floor(d / 100) % 100).padStart(2, '0'),
        String(d % 100).padStart(2, '0')];
      return arabic ? `${y}/${m}/${day}` : `${day}/${m}/${y}`;
    };
    const [receipt, deposit, draw, cash, cheque] = arabic
      ? ['سند قبض', 'إيداع', 'سحب', 'نقداً', 'شيك']
      : ['Collecting slip', 'Deposit', 'Draw', 'Cash', 'Cheque'];
    try {
      await installWithBranch(server, PASSWORD);
      // The box held 3000 last night and took 2000 today; a cheque of 700 came in beside it.
      sql("INSERT INTO Customers (Branch_id, Cust_id, Cust_name) VALUES (1, 1, 'Zaid Salem'); "
        + 'INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Trans_Date, Cust_id, Contract_id, '
        + 'Debits, Credits, Pay_mode, Remarks, User_id, Deleted) VALUES '
        + `(1, 3, 1, ${yesterday}, 0, 0, 0, 3000, 0, 'float', 1, 0), `
        + `(1, 0, 1, ${today}, 1, 0, 0, 2000, 0, 'rent', 1, 0), `
        + `(1, 0, 2, ${today}, 1, 0, 0, 700, 1, 'rent', 1, 0);`);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);

        // ---- the draw: above the box refused, nothing written; 1500 saved with its number ----
        const form = await openFromCashPanel(page, main, 'btnc_Cashdraw', 'TransDraw');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="TransDraw"] [data-name="xCurCash"]')?.textContent === '5000');
        assert.equal(await form.control('xTrans_id').textContent(), '');
        await form.fill('xAmount', '5000.01');
        await form.fill('xRemarks', 'bank deposit');
        await form.click('btnSave_db1');
        const refusal = await dialogOf(page);
        assert.equal((await refusal.text()).trim(),
          arabic ? 'الرصيد الحالي لايسمح.' : 'Current cash amount is not enough.');
        await screenshot(page, 'cash-draw-refused', arabic);
        await refusal.answer('ok');
        assert.equal(sql('SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 4'), '0');

        await form.fill('xAmount', '1500');
        await form.click('btnSave_db1');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="TransDraw"] [data-name="xTrans_id"]')?.textContent === '1');
        // Saved once: the fields are shown, not typed in any more.
        assert.equal(await form.control('xAmount').evaluate((e) => Boolean(e.closest('[inert]'))), true);
        await screenshot(page, 'cash-draw-saved', arabic);
        assert.equal(sql('SELECT Trans_Date, Debits, Credits, Pay_mode, Remarks, Deleted FROM Vouchers '
          + 'WHERE Trans_type = 4'), `${today}|1500|0|0|bank deposit|0`);
        await form.click('btnClose');
        await form.root.waitFor({ state: 'detached' });

        // ---- the cash book of today: every money voucher, and the day's balances ----
        const book = await openFromCashPanel(page, main, 'btncCash_Book', 'CashBook');
        const bookRows = [
          `${shown(today)}|${receipt}|1|Zaid Salem|2000.00`,
          `${shown(today)}|${receipt}|2|Zaid Salem|700.00`,
          `${shown(today)}|${draw}|1||1500.00`,
          `${shown(yesterday)}|${deposit}|1||3000.00`,
        ];
        await waitGridRows(page, BOOK_GRID, bookRows);
        await waitPanel(page, {
          cash: ['3,000', '2,000', '1,500', '3,500'],
          checks: ['', '700', '', '700'],
          cards: ['', '', '', ''],
          total: ['3,000', '2,700', '1,500', '4,200'],
        });
        assert.match(await book.control('DateName').textContent(), new RegExp(String(Math.floor(today / 10000))));
        await screenshot(page, 'cash-book', arabic);
        await book.click('btnClose');
        await book.root.waitFor({ state: 'detached' });

        // ---- the transaction list: the draw cancelled after the question, once only ----
        const list = await openFromCashPanel(page, main, 'btncTrans_List', 'TransList');
        const listRows = [
          `${shown(today)}|${receipt}|1|Zaid Salem|${cash}|2000.00|0.00`,
          `${shown(today)}|${receipt}|2|Zaid Salem|${cheque}|700.00|0.00`,
          `${shown(today)}|${draw}|1||${cash}|0.00|1500.00`,
          `${shown(yesterday)}|${deposit}|1||${cash}|3000.00|0.00`,
        ];
        await waitGridRows(page, LIST_GRID, listRows);
        await screenshot(page, 'cash-trans-list', arabic);
        await page.locator(`${LIST_GRID} [data-row="2"]`).click();
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();
        await list.click('btnDel');
        const question = await dialogOf(page);
        assert.equal((await question.text()).trim(), arabic ? 'سيتم إلغاء سحب رقم 1. هل أنت متأكد؟'
          : 'Attemp to delete Draw number 1. Are you sure?');
        // Yes comes first in the reading direction; No is the default.
        assert.deepEqual(await question.kinds(), arabic ? ['no', 'yes'] : ['yes', 'no']);
        assert.equal(await focusedName(page), 'no');
        await screenshot(page, 'cash-cancel-question', arabic);
        await question.answer('yes');
        // The list shows nothing new: the cancel is seen in the database, then the list is
        // as it was, the same row in hand.
        await waitSql(sql, 'SELECT Deleted FROM Vouchers WHERE Trans_type = 4 AND Trans_id = 1', '1');
        await page.locator(`${LIST_GRID} .v-selected[data-row="2"]`).waitFor();
        await waitGridRows(page, LIST_GRID, listRows);
        assert.equal(sql('SELECT COUNT(*) FROM Vouchers WHERE Deleted <> 0'), '1');

        await list.click('btnDel');
        const again = await dialogOf(page);
        assert.equal((await again.text()).trim(),
          arabic ? 'هذا السند ملغي بالفعل.' : 'The specified voucher already deleted.');
        await again.answer('ok');
        await list.click('btnClose');
        await list.root.waitFor({ state: 'detached' });

        // The book and the draw screen take the box back to 5000.
        await openFromCashPanel(page, main, 'btncCash_Book', 'CashBook');
        await waitPanel(page, {
          cash: ['3,000', '2,000', '', '5,000'],
          checks: ['', '700', '', '700'],
          cards: ['', '', '', ''],
          total: ['3,000', '2,700', '', '5,700'],
        });
        await book.control('CurrTotal').scrollIntoViewIfNeeded();
        await screenshot(page, 'cash-book-after-cancel', arabic);
        await book.click('btnClose');
        await book.root.waitFor({ state: 'detached' });
        const next = await openFromCashPanel(page, main, 'btnc_Cashdraw', 'TransDraw');
        await page.waitForFunction(() =>
          document.querySelector('[data-name="TransDraw"] [data-name="xCurCash"]')?.textContent === '5000');
        await next.click('btnClose');
        await next.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
