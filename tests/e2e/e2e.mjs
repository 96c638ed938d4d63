// Browser tests: the real page in Debian's Chromium, against servers started here on free
// loopback ports with temporary program folders. The tests of each screen may live in a file
// of their own beside this one (NAME.test.mjs, importing ./lib.mjs); they run here too.
//   node tests/e2e/e2e.mjs BUILD_DIR [SHOT_DIR]      (E2E_ONLY=text: only the tests named so)

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import {
  browse, dialogOf, focusedName, formOf, inBothLanguages, label, screenshot, shots, startServer,
  styleSheets, test, tests,
} from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
for (const file of fs.readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort()) {
  await import(pathToFileURL(path.join(here, file)).href);
}

test('the server page loads in English with the main form', async () => {
  const server = await startServer({ demo: false });
  try {
    await browse(server, async (page, context, response, responses) => {
      const csp = response.headers()['content-security-policy'];
      assert.match(csp, /script-src 'self'/);
      assert.doesNotMatch(csp, /unsafe-inline/);
      await page.locator('[data-name="MainForm"]').waitFor({ state: 'attached' });
      assert.equal(await page.title(), 'Kestrin web 5.0 Orvel');
      assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      const cookie = (await context.cookies()).find((c) => c.name === 'velmora_sid');
      assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict');
      assert.match(cookie.value, /^[0-9a-f]{32}$/);
      // Only the left-to-right styles, and the client's files compressed.
      assert.deepEqual(styleSheets(responses), ['bootstrap.min.css']);
      for (const name of ['bootstrap.min.css', 'app.js', 'forms.js']) {
        const r = responses.find((x) => x.url().endsWith(`/${name}`));
        assert.equal((await r.allHeaders())['content-encoding'], 'gzip', name);
      }
      await page.screenshot({ path: path.join(shots, 'server-en.png') });
    });
    // An unchanged file is answered 304 to a browser that names the copy it holds.
    const css = `${server.url}static/vendor/bootstrap.min.css`;
    const first = await fetch(css, { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(first.status, 200);
    const etag = first.headers.get('etag');
    assert.ok(etag);
    const again = await fetch(css, { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': etag } });
    assert.equal(again.status, 304);
    const ini = fs.readFileSync(path.join(server.dir, 'Velmora.ini'), 'utf8');
    assert.match(ini, new RegExp(`HTTP=${server.port}`));
  } finally {
    await server.stop();
  }
});

test('the set-up address opens the set-up for its holder only, and leaves the address bar', async () => {
  const server = await startServer({ demo: false });
  try {
    // Printed once the server listens: it may come a moment after the first answer.
    for (let i = 0; i < 50 && !server.out().includes('\n'); i += 1) await new Promise((r) => setTimeout(r, 100));
    const line = /Set up the database: open http:\/\/localhost:(\d+)\/\?setup=([0-9a-f]{32})\n/.exec(server.out());
    assert.ok(line, `no set-up address on the console:\n${server.out()}`);
    assert.equal(Number(line[1]), server.port);
    const token = line[2];
    // A visitor is told where the set-up is, and gets none.
    await browse(server, async (page) => {
      const dialog = await dialogOf(page);
      assert.equal(await dialog.text(), 'The system has no database yet. Open the set-up address that the server shows at its start.');
    });
    await browse(server, async (page, context, response, responses) => {
      await page.locator('[data-name="MainForm"]').waitFor({ state: 'attached' });
      assert.equal(new URL(page.url()).search, '');
      const start = responses.find((r) => r.url().endsWith('/api/start'));
      assert.equal(JSON.parse(start.request().postData()).setup, token);
      assert.equal(await page.locator('.v-dialog').count(), 0);
    }, { query: `?setup=${token}` });
    assert.ok(!server.log().includes(token), 'the token is not logged');
  } finally {
    await server.stop();
  }
});

test('the server page loads in Arabic, right to left, for an Arabic client address', async () => {
  const server = await startServer({ demo: false, lines: ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] });
  try {
    await browse(server, async (page, context, response, responses) => {
      await page.locator('[data-name="MainForm"]').waitFor({ state: 'attached' });
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      assert.equal(await page.getAttribute('html', 'lang'), 'ar');
      assert.match(await page.getAttribute('#bootstrap-css', 'href'), /bootstrap\.rtl\.min\.css$/);
      // The page came right to left: the left-to-right styles were never fetched.
      assert.match(await response.text(), /<html lang="ar" dir="rtl">/);
      assert.deepEqual(styleSheets(responses), ['bootstrap.rtl.min.css']);
      await page.screenshot({ path: path.join(shots, 'server-ar.png') });
    });
  } finally {
    await server.stop();
  }
});

test('dialogs are answered, a modal form returns its result, text stays text', async () => {
  const server = await startServer({ demo: true });
  try {
    await browse(server, async (page) => {
      await label(page).waitFor();
      assert.equal(await label(page).textContent(), 'Ready');

      // Sure with No as the default, then a chained question.
      await page.click('[data-name="btnAsk"]');
      const dialog = page.locator('.v-dialog');
      await dialog.waitFor();
      assert.equal(await dialog.locator('.v-dialog-caption').textContent(), 'Alert');
      assert.equal(await dialog.locator('.v-dialog-text').textContent(), 'Delete? Are you sure?');
      assert.equal(await dialog.locator('.v-dialog-icon').getAttribute('data-icon'), 'question');
      assert.deepEqual(await dialog.locator('.v-dialog-button').allTextContents(), ['Yes', 'No']);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.kind), 'no');
      await page.screenshot({ path: path.join(shots, 'dialog-en.png') });
      await dialog.locator('[data-kind="yes"]').click();
      await page.locator('.v-dialog-text', { hasText: 'Really' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.dataset.kind), 'yes');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'yes-yes');

      // A modal form with a completion callback.
      await page.click('[data-name="btnModal"]');
      await page.locator('.v-modal [data-name="edModalName"]').fill('Sara');
      await page.screenshot({ path: path.join(shots, 'modal-en.png') });
      await page.click('.v-modal [data-name="btnOk"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'modal:1:Sara');
      assert.equal(await page.locator('.v-modal').count(), 0);

      // Values typed and chosen travel with the next event.
      await page.fill('[data-name="edName"]', '<img src=x onerror=alert(1)>');
      await page.selectOption('[data-name="cbKind"]', { index: 2 });
      await page.check('[data-name="chkFlag"] input');
      await page.click('[data-name="btnEcho"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent.endsWith('|2|1|'));
      assert.equal(await label(page).textContent(), '<img src=x onerror=alert(1)>|2|1|');

      // An error message shows the text as text.
      await page.click('[data-name="btnError"]');
      await page.locator('.v-dialog-text').waitFor();
      assert.equal(await page.locator('.v-dialog-text').textContent(), 'Something <b>failed</b>');
      assert.equal(await page.locator('.v-dialog-text b').count(), 0);
      await page.click('.v-dialog [data-kind="ok"]');

      // "Operation aborted" shows nothing.
      await page.click('[data-name="btnAbort"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'aborting');
      assert.equal(await page.locator('.v-dialog').count(), 0);

      // A file goes up in one request.
      await page.setInputFiles('[data-name="upFile"] input', { name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'file:note.txt:5');

      // Grid rows arrive as the browser scrolls.
      const body = page.locator('[data-name="grdRows"] .v-grid-body');
      await page.locator('[data-name="grdRows"] [data-row="0"]').waitFor();
      await body.evaluate((b) => { b.scrollTop = b.scrollHeight; });
      await page.locator('[data-name="grdRows"] [data-row="999"]').waitFor();
      await page.click('[data-name="grdRows"] [data-row="998"]');
      await page.click('[data-name="btnEcho"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent.endsWith('|998'));
    });
  } finally {
    await server.stop();
  }
});

test('the language switch restarts the session in Arabic with mirrored dialogs', async () => {
  const server = await startServer({ demo: true });
  try {
    await browse(server, async (page) => {
      await label(page).waitFor();
      await page.click('[data-name="btnLanguage"]');
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]')?.textContent === 'جاهز');
      const ini = fs.readFileSync(path.join(server.dir, 'Velmora.ini'), 'utf8');
      assert.match(ini, /\[Lang\]\r?\nRTL_127\.0\.0\.1_0_0_0=1/);
      await page.screenshot({ path: path.join(shots, 'main-ar.png') });

      await page.click('[data-name="btnAsk"]');
      const dialog = page.locator('.v-dialog');
      await dialog.waitFor();
      assert.equal(await dialog.getAttribute('dir'), 'rtl');
      assert.equal(await dialog.locator('.v-dialog-caption').textContent(), 'تنبيه');
      assert.equal(await dialog.locator('.v-dialog-text').textContent(), 'Delete? هل أنت متأكد؟');
      const yes = await dialog.locator('[data-kind="yes"]').boundingBox();
      const no = await dialog.locator('[data-kind="no"]').boundingBox();
      assert.ok(no.x < yes.x, 'No stands left of Yes in a right-to-left dialog');
      const icon = await dialog.locator('.v-dialog-icon').boundingBox();
      const text = await dialog.locator('.v-dialog-text').boundingBox();
      assert.ok(icon.x > text.x, 'the icon stands on the right');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.kind), 'no');
      await page.screenshot({ path: path.join(shots, 'dialog-ar.png') });
      await dialog.locator('[data-kind="no"]').click();
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'no');
      // Reloaded, the page comes right to left in its first answer.
      const reloaded = await page.reload();
      assert.match(await reloaded.text(), /<html lang="ar" dir="rtl">/);
      await label(page).waitFor();
    });
  } finally {
    await server.stop();
  }
});

test('an edit screen on the frame browses, saves and asks before deleting, in both languages', async () => {
  await inBothLanguages(async (page, arabic) => {
    await page.setViewportSize({ width: 1000, height: 1000 });
    await label(page).waitFor();
    await page.click('[data-name="btnFrameDemo"]');
    const form = formOf(page, 'FrameDemo');
    await form.waitValue('edName_e', 'Ahmad');
    assert.equal(await form.value('edStart_date'), '5-3-2024');
    assert.equal(await form.control('cbKind').locator('option:checked').textContent(), arabic ? 'سيارة' : 'Car');
    assert.equal(await form.enabled('btn_Save_db'), false);
    assert.equal(await form.enabled('btnPrior_db'), true);

    // Pictures by name and language; the caption panel and the grid styled; labels placed.
    const picture = (name) => form.control(name).locator('img').getAttribute('src');
    assert.equal(await picture('btnNext_db'), arabic ? '/imgs/Prev.svg' : '/imgs/Next.svg');
    assert.equal(await picture('btnFirst_db'), arabic ? '/imgs/Last.svg' : '/imgs/First.svg');
    assert.equal(await picture('btn_Del_db'), '/imgs/Delete2.svg');
    const style = (selector, prop) => form.root.locator(selector).first().evaluate((e, p) => getComputedStyle(e)[p], prop);
    assert.equal(await style('[data-name="FormCap"]', 'backgroundColor'), 'rgb(220, 225, 220)');
    assert.equal(await style('[data-name="FormCap"]', 'color'), 'rgb(0, 0, 128)');
    assert.equal(await style('[data-name="grdItems"] .v-grid-head', 'backgroundColor'), 'rgb(250, 240, 200)');
    assert.equal(await style('[data-name="lblName_e"]', 'textAlign'), arabic ? 'left' : 'right');
    // The whole screen mirrors: First stands at the left in English, at the right in Arabic.
    const first = await form.control('btnFirst_db').boundingBox();
    const last = await form.control('btnLast_db').boundingBox();
    assert.equal(first.x < last.x, !arabic);

    // Moving, then typing: leaving the edit starts the edit of the record.
    await form.click('btnNext_db');
    await form.waitValue('edName_e', 'Saeed');
    await form.control('edName_e').fill('Saeed Omar');
    await form.fill('edStart_date', '1/2/2025');
    await form.waitEnabled('btn_Save_db');
    await form.click('btn_Save_db');
    await form.waitEnabled('btn_Save_db', false);
    await form.waitValue('edStart_date', '1-2-2025');
    const row = form.control('grdItems').locator('[data-row="1"]');
    await row.waitFor();
    assert.match(await row.textContent(), /1-2-2025/);

    // The upload speaks the session's language.
    const upload = form.control('upPicture');
    assert.equal(await upload.locator('.v-upload-browse').textContent(), arabic ? 'اختيار' : 'Browse');
    assert.equal(await upload.locator('.v-upload-status').textContent(), arabic ? 'من فضلك اختر الملف' : 'Please Select a File');
    await upload.locator('input').setInputFiles({ name: 'car.png', mimeType: 'image/png', buffer: Buffer.from('png') });
    await page.waitForFunction(() => document.querySelector('[data-name="upPicture"] .v-upload-status').textContent === 'car.png');

    // Delete asks; No keeps the record.
    await form.click('btn_Del_db');
    const question = await dialogOf(page);
    assert.equal(await question.text(), arabic ? 'سيتم حذف هذا السجل ' : 'This record will be deleted ');
    await screenshot(page, 'frame-delete', arabic);
    await question.answer('no');
    assert.equal(await form.value('edName_e'), 'Saeed Omar');
    await page.evaluate(() => { document.querySelector('.v-window .modal-body').scrollTop = 0; });
    await screenshot(page, 'frame', arabic);
  });
});

test('the shared calendar, ask-for-value and look-up dialogs answer in the real page, both directions', async () => {
  const server = await startServer({ demo: true });
  const text = (page, name) => page.locator(`[data-name="${name}"]`).first().textContent();
  const box = (page, name) => page.locator(`[data-name="${name}"]`).boundingBox();
  const focused = (page) => page.evaluate(() => document.activeElement?.dataset.name);
  const pad = (n) => String(n).padStart(2, '0');
  try {
    await browse(server, async (page) => {
      await label(page).waitFor();
      const now = new Date();
      await page.click('[data-name="btnPickDate"]');
      await page.locator('[data-name="TUniFormCalendar"]').waitFor();
      assert.equal(await text(page, 'lblCurDate'), `${pad(now.getDate())}-${pad(now.getMonth() + 1)}-${now.getFullYear()}`);
      assert.equal(await page.locator('.v-modal .modal-title').textContent(), 'Calendar');
      assert.equal(await focused(page), 'edDay');
      assert.ok((await box(page, 'W11')).x < (await box(page, 'W17')).x, 'Saturday stands left');
      assert.equal(await page.locator('.active[data-name^="W"]').count(), 1);
      await page.screenshot({ path: path.join(shots, 'calendar-en.png') });

      // March 2024 starts on a Friday: its last days fill the sixth row.
      await page.click('[data-name="edMonth"]');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('03');
      await page.waitForFunction(() => document.activeElement?.dataset.name === 'edYear');
      await page.keyboard.type('2024');
      await page.waitForFunction(() => document.querySelector('[data-name="lblCurDate"]').textContent.endsWith('-03-2024'));
      assert.equal(await text(page, 'W17'), '1');
      assert.equal(await text(page, 'W62'), '31');
      assert.ok(await page.locator('[data-name="W63"]').isDisabled());
      await page.click('[data-name="W62"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblCurDate"]').textContent === '31-03-2024');
      await page.click('[data-name="edDay"]');
      await page.keyboard.press('Enter');  // OK
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'date:1:20240331:G');
      assert.equal(await page.locator('.v-modal').count(), 0);

      // Arabic: the week runs from the right, the Hijri month is drawn.
      await page.click('[data-name="btnLanguage"]');
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      await page.click('[data-name="btnPickDateH"]');
      await page.locator('[data-name="TUniFormCalendar"]').waitFor();
      assert.equal(await page.locator('.v-modal .modal-title').textContent(), ' التقويم');
      assert.equal(await page.locator('[data-name="cbCalType"]').evaluate((s) => s.options[s.selectedIndex].text), 'هجري');
      assert.equal(await text(page, 'lblWeekDay1'), 'السبت');
      assert.ok((await box(page, 'W11')).x > (await box(page, 'W17')).x, 'Saturday stands right');
      await page.screenshot({ path: path.join(shots, 'calendar-ar.png') });
      await page.click('[data-name="edDay"]');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('45');
      await page.waitForFunction(() => document.querySelector('[data-name="edDay"]').value === '1');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent.startsWith('date:2:'));

      // A number out of bounds is refused with the message; a good one is taken with Enter.
      await page.click('[data-name="btnAskInt"]');
      await page.locator('[data-name="F1"]').waitFor();
      assert.equal(await focused(page), 'F1');
      await page.keyboard.type('abc');
      await page.keyboard.press('Enter');
      const message = page.locator('.v-dialog-text');
      await message.waitFor();
      assert.equal(await message.textContent(), 'القيمة المدخلة غير صحيحة. من فضلك أدخل رقم بين 1 و 9999.');
      await page.screenshot({ path: path.join(shots, 'askfor-ar.png') });
      await page.click('.v-dialog [data-kind="ok"]');
      await page.fill('[data-name="F1"]', '42');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'ask:1:42');

      // The look-up: Enter in the search box searches, a double click chooses.
      await page.click('[data-name="btnLookUp"]');
      await page.locator('[data-name="GValueList"] [data-row="4"]').waitFor();
      await page.fill('[data-name="edSearch"]', 'أحمد');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('[data-name="GValueList"] [data-row]').length === 1);
      assert.equal(await page.locator('[data-name="GValueList"] [data-row="0"] .v-grid-cell').first().textContent(), '1');
      await page.screenshot({ path: path.join(shots, 'lookup-ar.png') });
      await page.dblclick('[data-name="GValueList"] [data-row="0"]');
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'look:1:1:احمد');
    });
  } finally {
    await server.stop();
  }
});

test('Escape on a delete question deletes nothing, whatever the direction of the question', async () => {
  await inBothLanguages(async (page, arabic) => {
    await page.setViewportSize({ width: 1000, height: 1000 });
    await label(page).waitFor();
    await page.click('[data-name="btnFrameDemo"]');
    const form = page.locator('[data-name="FrameDemo"]');
    const waitValue = (name, text) => page.waitForFunction(([n, t]) =>
      document.querySelector(`[data-name="FrameDemo"] [data-name="${n}"]`)?.value === t, [name, text]);
    await waitValue('edName_e', 'Ahmad');
    await form.locator('[data-name="grdItems"] [data-row="2"]').waitFor();
    // The record is still there once the server has taken the answer and a later event.
    const stillThere = async (name) => {
      await form.locator('[data-name="btnNext_db"]').click();
      await page.waitForFunction((n) => document.querySelector('[data-name="FrameDemo"] [data-name="edName_e"]').value !== n, name);
      await form.locator('[data-name="btnPrior_db"]').click();
      await waitValue('edName_e', name);
      await page.waitForFunction(() => document.querySelector('[data-name="grdItems"] .v-grid-body').getAttribute('aria-rowcount') === '4');
    };

    // The frame's question speaks the session's language: [No, Yes] in Arabic.
    await form.locator('[data-name="btn_Del_db"]').click();
    const dialog = page.locator('.v-dialog');
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('dir'), arabic ? 'rtl' : 'ltr');
    assert.deepEqual(await dialog.locator('.v-dialog-button').evaluateAll((b) => b.map((x) => x.dataset.kind)),
      arabic ? ['no', 'yes'] : ['yes', 'no']);
    // Tab stays inside the dialog.
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => Boolean(document.activeElement.closest('.v-dialog'))));
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'btn_Del_db', 'the focus goes back to the button that asked');
    await stillThere('Ahmad');

    // A question whose language follows its text: the record's name is Arabic on an
    // English screen too, so the bar reads [No, Yes] there as well.
    if (!arabic) {
      await form.locator('[data-name="edName_e"]').fill('ليلى سعيد');
      await form.locator('[data-name="edName_e"]').press('Tab');
      await page.waitForFunction(() => !document.querySelector('[data-name="btn_Save_db"]').disabled);
      await form.locator('[data-name="btn_Save_db"]').click();
      await page.waitForFunction(() => document.querySelector('[data-name="btn_Save_db"]').disabled);
    }
    await form.locator('[data-name="btnDelName"]').click();
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('dir'), 'rtl');
    assert.deepEqual(await dialog.locator('.v-dialog-button').evaluateAll((b) => b.map((x) => x.dataset.kind)), ['no', 'yes']);
    await page.screenshot({ path: path.join(shots, `delete-by-name-${arabic ? 'ar' : 'en'}.png`) });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await stillThere(arabic ? 'Ahmad' : 'ليلى سعيد');
  });
});

test('fields are named by their captions, windows by their titles; values keep their own direction', async () => {
  for (const arabic of [false, true]) {
    const server = await startServer({ demo: true, lines: arabic ? ['[Lang]', 'RTL_127.0.0.1_0_0_0=1'] : [] });
    try {
      await browse(server, async (page) => {
        await label(page).waitFor();
        await page.click('[data-name="btnFrameDemo"]');
        const window = page.getByRole('dialog', { name: arabic ? 'الأصناف' : 'Items' });
        await window.waitFor();
        const edit = window.getByRole('textbox', { name: arabic ? 'الاسم انجليزي' : 'English name' });
        await page.waitForFunction(() => document.querySelector('[data-name="edName_e"]')?.value === 'Ahmad');
        assert.equal(await edit.getAttribute('data-name'), 'edName_e');
        assert.ok(!(await edit.getAttribute('title')), 'no field name as a tooltip');
        assert.equal(await window.getByRole('combobox', { name: arabic ? 'النوع' : 'Kind' }).getAttribute('data-name'), 'cbKind');
        assert.equal(await page.locator('.v-window .btn-close').getAttribute('aria-label'), arabic ? 'إغلاق' : 'Close');
        // An English value in an Arabic box runs left to right; the box keeps the page's side.
        assert.deepEqual(await edit.evaluate((e) => [e.matches(':dir(ltr)'), getComputedStyle(e).textAlign]),
          [true, arabic ? 'right' : 'left']);
        const arabicName = window.locator('[data-name="edName_a"]');
        assert.equal(await arabicName.evaluate((e) => e.matches(':dir(rtl)')), true);
      });
      if (!arabic) continue;
      // An English question in an Arabic page keeps its own direction and side.
      await browse(server, async (page) => {
        await label(page).waitFor();
        await page.click('[data-name="btnAsk"]');
        await page.click('.v-dialog [data-kind="yes"]');
        const dialog = page.locator('.v-dialog', { hasText: 'Really' });
        await dialog.waitFor();
        assert.equal(await dialog.getAttribute('dir'), 'ltr');
        assert.equal(await dialog.getAttribute('aria-labelledby') !== null, true);
        const text = dialog.locator('.v-dialog-text');
        assert.equal(await text.evaluate((e) => getComputedStyle(e).textAlign), 'left');
        const t = await text.boundingBox();
        const i = await dialog.locator('.v-dialog-icon').boundingBox();
        assert.ok(i.x < t.x, 'the icon of an English dialog stands on the left');
        await page.screenshot({ path: path.join(shots, 'english-dialog-in-arabic-page.png') });
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent === 'yes-no');
        // The error box's English text stays in its order inside an Arabic box.
        await page.click('[data-name="btnError"]');
        const error = page.locator('.v-dialog-text');
        await error.waitFor();
        assert.equal(await error.evaluate((e) => getComputedStyle(e).direction === 'ltr' || e.matches(':dir(ltr)')), true);
        await page.screenshot({ path: path.join(shots, 'error-ar.png') });
        await page.keyboard.press('Escape');
        await error.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  }
});

test('the look-up, a modal form and an error over it are used from the keyboard alone', async () => {
  await inBothLanguages(async (page, arabic) => {
    await label(page).waitFor();
    const result = (text) => page.waitForFunction((t) => document.querySelector('[data-name="lblResult"]').textContent === t, text);
    const inModal = () => page.evaluate(() => Boolean(document.activeElement?.closest('.v-modal')));

    // The look-up opens with the focus in its search box and keeps Tab inside.
    await page.focus('[data-name="btnLookUp"]');
    await page.keyboard.press('Enter');
    await page.locator('[data-name="GValueList"] [data-row="4"]').waitFor();
    await page.waitForFunction(() => document.activeElement?.dataset.name === 'edSearch');
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await inModal(), 'Tab stays in the look-up');
    }
    await page.focus('[data-name="edSearch"]');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(page), 'GValueList');
    const selected = () => page.evaluate(() => document.querySelector('[data-name="GValueList"] .v-selected')?.dataset.row);
    await page.keyboard.press('End');
    await page.waitForFunction(() => document.querySelector('[data-name="GValueList"] .v-selected')?.dataset.row === '4');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(), '2');
    await page.keyboard.press('PageDown');
    assert.equal(await selected(), '4');
    await page.keyboard.press('PageUp');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), '1');
    await page.screenshot({ path: path.join(shots, `lookup-keyboard-${arabic ? 'ar' : 'en'}.png`) });
    await page.keyboard.press('Enter');
    await result(arabic ? 'look:1:2:محمد' : "look:1:2:O'Brien");
    assert.equal(await page.locator('.v-modal').count(), 0);
    assert.equal(await focusedName(page), 'btnLookUp', 'the focus goes back where it was');

    // A modal form takes the focus; an error over it gives it back to the form.
    await page.focus('[data-name="btnAskInt"]');
    await page.keyboard.press('Enter');
    await page.locator('[data-name="F1"]').waitFor();
    assert.equal(await focusedName(page), 'F1');
    await page.keyboard.type('abc');
    await page.keyboard.press('Enter');
    await page.locator('.v-dialog').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.v-dialog').waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'F1');
    // The page behind takes no focus and no click while the modal form is open.
    assert.equal(await page.locator('#desktop').evaluate((d) => d.inert), true);
    await page.keyboard.press('Escape');
    await page.locator('.v-modal').waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'btnAskInt');
    assert.equal(await page.locator('#desktop').evaluate((d) => d.inert), false);
  });
});

test('a file over the limit and a foreign request are refused in the session language', async () => {
  await inBothLanguages(async (page, arabic) => {
    await label(page).waitFor();
    await page.click('[data-name="btnFrameDemo"]');
    const upload = page.locator('[data-name="upPicture"]');
    await upload.waitFor();
    await upload.locator('input').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(100 * 1024) });
    const toast = page.locator('#toast');
    await toast.waitFor({ state: 'visible' });
    assert.equal(await toast.textContent(), arabic ? 'حجم الملف أكبر من المسموح به' : 'The file is too large');
    await page.screenshot({ path: path.join(shots, `upload-too-large-${arabic ? 'ar' : 'en'}.png`) });
    // The server's own refusal of a body over its limit says the same.
    await page.evaluate(() => { document.getElementById('toast').hidden = true; });
    await page.route('**/api/upload**', (route) => route.fulfill({ status: 413, contentType: 'text/plain', body: 'Request too large' }));
    await upload.locator('input').setInputFiles({ name: 'small.png', mimeType: 'image/png', buffer: Buffer.alloc(10) });
    await toast.waitFor({ state: 'visible' });
    assert.equal(await toast.textContent(), arabic ? 'حجم الملف أكبر من المسموح به' : 'The file is too large');
    assert.equal(await upload.locator('.v-upload-status').textContent(), arabic ? 'خطأ فى التحميل' : 'Upload Error');
    // A refusal made before the session's turn (a token of another page) as well.
    await page.evaluate(() => { document.getElementById('toast').hidden = true; });
    await page.route('**/api/event', (route) => route.fulfill({ status: 403, contentType: 'application/json',
      body: JSON.stringify({ ok: false, code: 'bad-token', error: 'The request does not belong to this page' }) }));
    await page.locator('[data-name="FrameDemo"] [data-name="btnNext_db"]').click();
    await toast.waitFor({ state: 'visible' });
    assert.equal(await toast.textContent(), arabic ? 'الطلب لا يخص هذه الصفحة؛ أعد تحميلها'
      : 'The request does not belong to this page; reload it');
  }, { allow: [/status of 413/, /status of 403/] });
});

test('a 5 MiB picture uploads through the real page and listener', async () => {
  const server = await startServer({ demo: true });
  try {
    await browse(server, async (page) => {
      await label(page).waitFor();
      const picture = Buffer.alloc(5 * 1024 * 1024, 0x89);
      await page.locator('[data-name="upLarge"] input')
        .setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: picture });
      await page.waitForFunction(() => document.querySelector('[data-name="lblResult"]').textContent.startsWith('file:'));
      assert.equal(await label(page).textContent(), `file:big.png:${5 * 1024 * 1024}`);
    });
  } finally {
    await server.stop();
  }
});

let passed = 0;
let failed = 0;
// E2E_ONLY=text runs only the tests whose name holds it (while working on one screen).
const only = process.env.E2E_ONLY;
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  try {
    await t.fn();
    passed += 1;
    console.log(`ok - ${t.name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${t.name}\n${e.stack || e}`);
  }
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
