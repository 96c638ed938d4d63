// A new vehicle in both languages: the clerk opens the vehicles list from the main form,
// adds a car (its type, maker, model and condition from the look-ups), uploads its
// insurance and registration-form pictures, saves it, and sees both pictures again when the
// car is opened from the list.

import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { browse, formOf, screenshot, test } from './lib.mjs';
import { installWithBranch, logInWithBranch, startInLanguage } from './main_form.test.mjs';

const PASSWORD = 'Vehicles1-pass';

// A small PNG of one colour, made here so the test needs no picture files.
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // truecolour
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array(height).fill(row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Chooses a row of the look-up a button opens.
async function lookUp(page, form, button, row = 0) {
  await form.click(button);
  const cell = page.locator(`[data-name="GeneralSearch"] [data-name="GValueList"] [data-row="${row}"]`);
  await cell.waitFor();
  await cell.dblclick();
  await page.locator('[data-name="GeneralSearch"]').waitFor({ state: 'detached' });
}

const imageShown = (page, image) => page.waitForFunction((name) => {
  const img = document.querySelector(`[data-name="VehicleEdit"] [data-name="${name}"] img`)
    || document.querySelector(`[data-name="VehicleEdit"] img[data-name="${name}"]`);
  return Boolean(img && img.complete && img.naturalWidth > 0);
}, image);

const showPage = (page, index) =>
  page.locator('[data-name="VehicleEdit"] [data-name="pcMain"] .nav-link').nth(index).click();

for (const arabic of [false, true]) {
  test(`vehicles: add a car with two pictures and see them (${arabic ? 'Arabic' : 'English'})`, async () => {
    const server = await startInLanguage(arabic);
    const { sql } = server;
    try {
      await installWithBranch(server, PASSWORD);
      sql("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'); "
        + "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
        + "(1, 1, 'كورولا', 'Corolla');");

      await browse(server, async (page) => {
        const main = await logInWithBranch(page, PASSWORD);
        await main.click('btnc_Setupdata');
        await main.control('scr2').waitFor();
        await main.click('btncVechilesList');
        const list = formOf(page, 'VehicleList');
        await list.root.waitFor();

        await list.click('btnAdd');
        const edit = formOf(page, 'VehicleEdit');
        await edit.root.waitFor();
        await edit.fill('xPlat_NoPart2', '4321');
        await edit.fill('xPlat_NoPart1', 'abc');
        await lookUp(page, edit, 'btn_Vechiles');
        await lookUp(page, edit, 'btn_maker');
        await lookUp(page, edit, 'btn_Model');
        await page.waitForFunction(() => document.querySelector(
          '[data-name="VehicleEdit"] [data-name="lblModelName"]')?.textContent !== '');
        await edit.fill('xYear_id', '2024');
        await lookUp(page, edit, 'btn_cond');
        await edit.fill('xLicense_id', 'R-77');
        await edit.fill('xLicense_source', arabic ? 'الرياض' : 'Riyadh');
        await edit.fill('btn_License_date_', '5-3-2020');
        await edit.fill('xNormal_rent', '150');
        await screenshot(page, 'vehicle-form', arabic);

        // The insurance picture from the file chooser, the form picture from the camera.
        await showPage(page, 2);
        await edit.control('btn_Img1').locator('input[type="file"]').setInputFiles(
          { name: 'insurance.png', mimeType: 'image/png', buffer: png(64, 48, [200, 30, 30]) });
        await imageShown(page, 'Pic1');
        await showPage(page, 3);
        await edit.control('btn_Cam2').locator('input[type="file"]').setInputFiles(
          { name: 'form.png', mimeType: 'image/png', buffer: png(48, 64, [30, 30, 200]) });
        await imageShown(page, 'Pic2');
        await screenshot(page, 'vehicle-form-picture', arabic);

        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });
        assert.equal(sql("SELECT Vehicle_id, Plat_NoPart1, Model_id, Photo_1 <> '', Photo_2 <> '' "
          + 'FROM Vehicles'), '4321ABC|ABC|1|1|1');

        // Opened again from the list, the car shows both pictures.
        await list.click('btnRefresh');
        const row = page.locator('[data-name="VehicleList"] [data-name="grdList"] [data-row="0"]');
        await row.waitFor();
        await row.dblclick();
        await edit.root.waitFor();
        await edit.waitValue('xPlat_NoPart1', 'ABC');
        await showPage(page, 2);
        await imageShown(page, 'Pic1');
        await screenshot(page, 'vehicle-form-reopened', arabic);
        await showPage(page, 3);
        await imageShown(page, 'Pic2');
        await edit.click('btnClose');
        await edit.root.waitFor({ state: 'detached' });
      });
    } finally {
      await server.stop();
    }
  });
}
