// The mail sender in both languages: the clerk opens it from the transactions panel, finds
// the customers of a period, ticks them, adds them to the recipients, attaches a file and
// sends to a test mail server, which receives one message per customer.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { browse, formOf, pickDate, screenshot, test, waitGridRows } from './lib.mjs';
import { installWithBranch, logInWithBranch, openFromPanel, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Mail1-pass';
const MAIL_PASSWORD = 'E2e-Mail-1';
const SENDER = 'office@velmora.test';
const here = path.dirname(fileURLToPath(import.meta.url));

// The tests' mail server on a free loopback port, asking for the sender's login.
async function startResponder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-mail-'));
  const proc = spawn('/usr/bin/python3', [path.join(here, '..', 'support', 'smtp_responder.py'),
    '--dir', dir, '--user', SENDER, '--password', MAIL_PASSWORD], { stdio: ['pipe', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/PORT (\d+)/);
      if (m) resolve(Number(m[1]));
    });
    proc.once('exit', () => reject(new Error(`the mail responder stopped: ${out}`)));
  });
  return {
    port,
    messages: () => fs.readdirSync(dir).filter((f) => /^\d+\.json$/.test(f))
      .sort((a, b) => parseInt(a, 10) - parseInt(b, 10))
      .map((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'))),
    async stop() {
      proc.stdin.end();
      await new Promise((r) => { proc.once('exit', r); setTimeout(r, 5000); });
      if (proc.exitCode === null) proc.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

for (const arabic of [false, true]) {
  test(`mail sender: customers of a period mailed with an attachment (${arabic ? 'Arabic' : 'English'})`, async () => {
    const responder = await startResponder();
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Email) VALUES "
        + "(1, 3, 'Zaid', 'zaid@customer.test'), (1, 4, 'Huda', 'huda@customer.test'); "
        + 'INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Out_date, Arrival_date, Check_in) VALUES '
        + '(1, 1, 3, 20240302, NULL, 0), (1, 2, 4, 20240220, 20240310, 1); '
        // The branch's mail settings, as the general options would store them.
        + 'INSERT INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, Setting_value) VALUES '
        + `(119, 0, 1, '', 'True'), (120, 0, 1, '', '${SENDER}'), (122, 0, 1, '', '127.0.0.1'), `
        + `(123, 0, 1, '', '${responder.port}'), (124, 0, 1, '', ''), (125, 0, 1, '', '');`);

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        const form = await openFromPanel(page, main, 'btnc_Transactions', 'scr3', 'btncSender',
          'MailSender');
        assert.equal(await form.value('edTUniForm'), SENDER);
        assert.equal(await form.value('edtPassword'), '');

        await pickDate(page, form, 'btn_From', 20240301);
        await pickDate(page, form, 'btn_to', 20240331);
        await form.click('btnFind');
        const grid = '[data-name="MailSender"] [data-name="G"]';
        const rows = page.locator(`${grid} .v-grid-spacer .v-grid-row`);
        await page.waitForFunction((g) => document.querySelectorAll(`${g} .v-grid-spacer .v-grid-row`).length === 2, grid);
        await rows.nth(0).dblclick();
        await rows.nth(1).dblclick();
        // Ticked in both tick columns; a customer still out has no arrival date.
        const day = (y, m, d) => (arabic ? `${y}/${m}/${d}` : `${d}/${m}/${y}`);
        await waitGridRows(page, grid, [
          `✓|4|Huda|${day('2024', '02', '20')}|${day('2024', '03', '10')}|✓`,
          `✓|3|Zaid|${day('2024', '03', '02')}||✓`,
        ]);
        await form.click('btnAddToReceiver');
        await form.waitValue('MTo', 'huda@customer.test,zaid@customer.test');
        await form.control('btn_From').scrollIntoViewIfNeeded();
        await screenshot(page, 'mail-sender-list', arabic);

        await form.control('upAttachment').locator('input[type=file]').setInputFiles({
          name: 'عرض.txt', mimeType: 'text/plain', buffer: Buffer.from('offer\n'),
        });
        await form.waitValue('edtAttachment', 'عرض.txt');
        await form.fill('edtSubject', arabic ? 'شكراً لكم' : 'Thanks');
        await form.fill('edtPassword', MAIL_PASSWORD);
        await screenshot(page, 'mail-sender', arabic);

        await form.click('btnSend');
        const sent = arabic ? 'أُرسلت 2 من 2' : 'Sent 2 of 2';
        await page.waitForFunction((t) => document.querySelector('[data-name="MailSender"] [data-name="lblStatus"]')
          ?.textContent === t, sent);
        await form.waitValue('edtAttachment', '');
        await screenshot(page, 'mail-sender-sent', arabic);
      });
      const got = responder.messages();
      assert.deepEqual(got.map((m) => m.to), ['huda@customer.test', 'zaid@customer.test']);
      for (const m of got) {
        assert.equal(m.from, SENDER);
        assert.equal(m.subject, arabic ? 'شكراً لكم' : 'Thanks');
        assert.deepEqual(m.attachments.map((a) => [a.name, Buffer.from(a.data, 'base64').toString()]),
          [['عرض.txt', 'offer\n']]);
      }
    } finally {
      await server.stop();
      await responder.stop();
    }
  });
}
