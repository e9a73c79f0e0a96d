// What a child's finger does on the phone: taps twice where one was meant, taps beside an open
// dialog, and lifts off a control that the next screen puts under it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite } from './lib/school.mjs';
import { describe, find, openPage, phone, signInByEmail, tap, tapAt, waitForScene } from './lib/app.mjs';

const suite = appSuite();

async function atSettings(context) {
  const { page } = await openPage(context, suite.school.url);
  await waitForScene(page, 'login_intro');
  await signInByEmail(page, 'ana.souza');
  await tap(page, 'Canvas/BtnConfig');
  await waitForScene(page, 'settings');
  return page;
}

// The profile is still there: a reload offers it in the picker.
async function profileKept(page) {
  await page.reload();
  await waitForScene(page, 'select_users', 20000);
}

test('a double tap on the delete button deletes nothing', async (t) => {
  for (const gap of [150, 300, 500]) {
    await t.test(`two taps ${gap} ms apart`, async () => {
      const context = await suite.browser.newContext(phone);
      try {
        const page = await atSettings(context);
        const button = find(await describe(page), 'Canvas/BtnExcluir');
        await tapAt(page, button.rect);
        await page.waitForTimeout(gap);
        await tapAt(page, button.rect);
        const dialog = page.locator('#dialog');
        await dialog.waitFor({ state: 'visible' });
        // Nothing of the dialog is where the finger was.
        const [x, y, w, h] = button.rect;
        const under = await page.evaluate(([px, py]) => document.elementFromPoint(px, py).closest('#dialog') !== null,
          [x + w / 2, y + h / 2]);
        assert.equal(under, false);
        await page.waitForTimeout(1000);
        assert.equal(await dialog.isVisible(), true);
        assert.equal((await describe(page)).scene, 'settings');
        await dialog.getByRole('button', { name: 'Cancel' }).click();
        await profileKept(page);
      } finally {
        await context.close();
      }
    });
  }
});

test('a tap beside an open dialog changes nothing under it', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const page = await atSettings(context);
    const back = find(await describe(page), 'Canvas/BtnVoltar');
    await tap(page, 'Canvas/BtnExcluir');
    const dialog = page.locator('#dialog');
    await dialog.waitFor({ state: 'visible' });
    await page.waitForTimeout(800);
    // The corners of the back button, whatever part of it the dialog leaves uncovered.
    const [x, y, w, h] = back.rect;
    for (const [px, py] of [[x + 4, y + 4], [x + w - 4, y + h - 4], [x + w / 2, y + h / 2]]) {
      await page.touchscreen.tap(px, py);
    }
    await page.waitForTimeout(500);
    assert.equal((await describe(page)).scene, 'settings');
    assert.equal(await dialog.isVisible(), true);
    // And the dialog still answers.
    await dialog.getByRole('button', { name: 'Yes' }).click();
    await waitForScene(page, 'login_intro', 20000);
  } finally {
    await context.close();
  }
});

test('a finger that lifts leaves no control looking as if under it', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const { page } = await openPage(context, suite.school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    // The games button, towards its lower left, where the games menu has its third game.
    const [ox, oy, ow, oh] = find(await describe(page), 'Canvas/BtnJogos').rect;
    const cx = ox + ow / 4, cy = oy + (oh * 3) / 4;
    await page.touchscreen.tap(cx, cy);
    const next = await waitForScene(page, 'menu_jogos');
    const under = next.objects.find((o) => o.control && o.rect[0] <= cx && cx <= o.rect[0] + o.rect[2]
      && o.rect[1] <= cy && cy <= o.rect[1] + o.rect[3]);
    assert.ok(under, 'the next screen has a control where the finger was');
    const clip = { x: under.rect[0], y: under.rect[1], width: under.rect[2], height: under.rect[3] };
    await page.waitForTimeout(300);
    const afterTouch = await page.screenshot({ clip });
    // A mouse far away: the look of a control with nothing over it.
    await page.mouse.move(1, 1);
    await page.waitForTimeout(300);
    const untouched = await page.screenshot({ clip });
    assert.ok(afterTouch.equals(untouched), `${under.path} still looks as if the finger were on it`);
  } finally {
    await context.close();
  }
});
