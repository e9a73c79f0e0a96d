// The camera activities in a real browser: the page's camera (getUserMedia) behind the app's
// camera interface, here chromium's own test camera, and the photo offered as a PNG download.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch } from './lib/browser.mjs';
import { startAppSchool } from './lib/school.mjs';
import { phone, signInByEmail, tap, waitFor, waitForScene } from './lib/app.mjs';

let browser;
let school;

before(async () => {
  school = await startAppSchool({ extra: ['--app', process.env.TAVROSK_WEB_APP] });
  // A camera of the browser's own that plays a moving test picture, its use allowed at once.
  browser = await launch({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
});

after(async () => {
  await browser?.close();
  await school?.remove();
});

test('the camera step shows the browser\'s camera and the photo step gives the picture as a PNG', async () => {
  const context = await browser.newContext({ ...phone, acceptDownloads: true });
  try {
    const page = await context.newPage();
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    await page.goto(school.url); // 127.0.0.1 is a secure origin, as HTTPS is
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    await tap(page, 'Canvas/BtnCamera');
    await waitForScene(page, 'ar-menu');
    await tap(page, 'Canvas/popup/Close');
    await tap(page, 'Canvas/BtnAR2');
    await waitForScene(page, 'ar2');
    // The picture moves, so frames keep coming while the camera plays (a still screen draws
    // none). Waited for, not timed: a loaded machine draws them later.
    const frames = async () => (await page.evaluate(() => window.tavrosk.stats())).frames;
    const first = await frames();
    const a = await page.screenshot();
    const end = Date.now() + 20000;
    let later = first;
    while (later - first <= 10 && Date.now() < end) {
      await page.waitForTimeout(100);
      later = await frames();
    }
    const b = await page.screenshot();
    assert.ok(later - first > 10, `${later - first} frames in 20 s of camera`);
    assert.notDeepEqual(a, b, 'the camera picture stands still');
    assert.deepEqual(lines.filter((l) => /Nenhuma câmera|Não foi possível encontrar a câmera|no camera/.test(l)), []);

    await tap(page, 'ToyStep/BtnFoto');
    await waitFor(page, 'the photo step', (d) => d.objects.some((o) => o.path.endsWith('PhotoStep/BtnFoto')));
    // The photo step comes in under the finger that left the toy step: a tap too soon after it
    // can fall on the step still coming in, so it is tried again until the app took the photo.
    const download = page.waitForEvent('download');
    const giveUp = Date.now() + 20000;
    while (Date.now() < giveUp && !lines.some((l) => l.includes('Fotografei'))) {
      await page.waitForTimeout(300);
      await tap(page, 'PhotoStep/BtnFoto');
      await page.waitForTimeout(700);
    }
    const file = await download;
    assert.match(file.suggestedFilename(), /^Tavrosk.*\.png$/);
    const stream = await file.createReadStream();
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    const png = Buffer.concat(chunks);
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.readUInt32BE(16), phone.viewport.width * phone.deviceScaleFactor, 'the whole canvas');
  } finally {
    await context.close();
  }
});
