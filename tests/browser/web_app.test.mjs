// The browser build in a real browser, on a phone-sized touch screen, served by a real
// tavrosk-school: what a student does from the first visit to a second profile.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { appSuite, startAppSchool } from './lib/school.mjs';
import {
  answerTrueOrFalse, describe, find, openPage, openTrueOrFalse, phone, pickBranch, signInByEmail, tap, textIn, textOf, typeInto, waitFor, waitForScene,
} from './lib/app.mjs';

const scripts = join(dirname(fileURLToPath(import.meta.url)), '..', 'e2e');
// The desktop app's binary, for what the two builds must write alike.
function desktopApp() {
  assert.ok(process.env.TAVROSK_APP, 'TAVROSK_APP names no desktop app');
  return process.env.TAVROSK_APP;
}
const suite = appSuite();

test('a student signs in, plays a game to its end, and finds it all again', async (t) => {
  const context = await suite.browser.newContext(phone);
  const { page, lines, sounds } = await openPage(context, suite.school.url);

  await t.test('sign-in by student number, typed into the real input', async () => {
    await pickBranch(page, 'SP', 'Santos', 'Centro');
    await typeInto(page, 'FormMatricula/matricula', '20231001', 'number');
    assert.equal(await page.locator('#field').getAttribute('inputmode'), 'numeric');
    await tap(page, 'FormMatricula/BtnEntrar');
    await waitForScene(page, 'menu');
    await waitFor(page, 'the profile saved', () => lines.some((l) => l.includes('Salvando perfil')));
  });

  await t.test('the profile file holds the bytes the desktop app writes', async () => {
    const file = '/data/userZB04_20231001.dat';
    const inBrowser = Buffer.from(await page.evaluate((f) => Array.from(FS.readFile(f)), file));
    // The desktop app, headless, signs the same student in against the same service.
    const dir = mkdtempSync(join(tmpdir(), 'tavrosk-desktop-'));
    try {
      execFileSync(desktopApp(), ['--headless', '--script', join(scripts, 'sign_in_student_number.script'),
        '--service-url', suite.school.url, '--data-dir', dir], { stdio: 'ignore' });
      assert.ok(inBrowser.length > 0);
      assert.deepEqual(inBrowser, readFileSync(join(dir, 'userZB04_20231001.dat')));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  await t.test('a game played to its end by taps on the canvas', async () => {
    // True, true (wrong: a fish cannot walk), true, false, true.
    await openTrueOrFalse(page);
    await answerTrueOrFalse(page, ['True', 'True', 'True', 'False', 'True']);
    await waitFor(page, 'the report stored', () => lines.some((l) => l.includes('Relatorio Salvo OK!')), 30000);
    // The game's sounds came once the first touch had started the page's audio, and decoded.
    assert.ok(sounds.length > 0 && sounds.every((status) => status === 200), JSON.stringify(sounds));
    assert.deepEqual(lines.filter((l) => l.includes('cannot play the sound')), []);
  });

  await t.test('the report is in the service\'s database', () => {
    const rows = suite.school.query(
      'SELECT r.games_pontos_h AS points, r.games_feitas AS done FROM reports r JOIN students s ON s.id = r.student_id WHERE s.matricula = ?',
      ['20231001']);
    assert.equal(rows.length, 1);
    assert.equal(rows[0].points, 30);
    assert.ok(rows[0].done >= 1);
  });

  await t.test('the phone\'s credential lies beside the profile, and the service knows its hash only', async () => {
    const credential = await page.evaluate(() => new TextDecoder().decode(FS.readFile('/data/credencial_20231001.key')));
    assert.match(credential, /^[0-9a-f]{64}$/);
    const phones = suite.school.query(
      'SELECT p.token_hash AS hash FROM phone_credentials p JOIN students s ON s.id = p.student_id WHERE s.matricula = ?',
      ['20231001']);
    assert.ok(phones.length >= 1);
    assert.ok(phones.every((p) => p.hash !== credential));
    assert.deepEqual(lines.filter((l) => l.includes(credential)), [], 'the credential went to the log');
  });

  await t.test('the browser\'s back goes to the app\'s back key', async () => {
    await page.goBack();
    await waitForScene(page, 'menu_jogos');
    assert.equal(new URL(page.url()).origin, suite.school.url, 'the student fell out of the app');
  });

  await t.test('after a reload the profile is still there', async () => {
    await page.reload();
    await waitForScene(page, 'select_users');
    assert.equal(await textOf(page, 'user0'), '20231001');
    assert.ok(await page.evaluate(() => FS.analyzePath('/data/credencial_20231001.key').exists), 'the credential was lost');
    await tap(page, 'user0');
    await waitForScene(page, 'menu');
  });

  await t.test('a second profile on the same browser', async () => {
    await page.reload();
    await waitForScene(page, 'select_users');
    await tap(page, 'Canvas/BtnOutro');
    await waitForScene(page, 'login_intro');
    await tap(page, 'tela_inicial/BtnEmail');
    await typeInto(page, 'tela2/email', 'carla.dias', 'email');
    await tap(page, 'tela2/BtnEntrar');
    await waitForScene(page, 'menu');
    await page.reload();
    await waitForScene(page, 'select_users');
    const shown = await describe(page);
    const users = shown.objects.filter((o) => /(^|\/)user\d+$/.test(o.path)).map((o) => textIn(shown, o));
    // The picker shortens a long address to what its button holds.
    assert.equal(users.length, 2, JSON.stringify(users));
    assert.ok(users.includes('20231001'), JSON.stringify(users));
    assert.ok(users.some((u) => u.startsWith('carla.dias@')), JSON.stringify(users));
  });

  assert.deepEqual(lines.filter((l) => l.startsWith('page error')), []);
  await context.close();
});

test('the app\'s debug log reaches the console only when the page asks for it', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const page = await context.newPage();
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    await page.goto(suite.school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    await openTrueOrFalse(page);
    await page.waitForTimeout(1500); // the game's clock logs a line each frame
    assert.deepEqual(lines.filter((l) => /<pelmar>|Timer: /.test(l)), []);
    // The setting asks for it: the same lines come.
    await page.goto(`${suite.school.url}/?log=console`);
    await waitFor(page, 'the log in the console', () => lines.some((l) => l.includes('<pelmar>')) || null);
  } finally {
    await context.close();
  }
});

test('a service that is down shows the app\'s own message', async () => {
  const own = await startAppSchool({ extra: ['--app', suite.appDir] });
  const context = await suite.browser.newContext(phone);
  try {
    const { page } = await openPage(context, own.url);
    await waitForScene(page, 'login_intro');
    await own.stop();
    await tap(page, 'tela_inicial/BtnEmail');
    await typeInto(page, 'tela2/email', 'ana.souza', 'email');
    await tap(page, 'tela2/BtnEntrar');
    await waitFor(page, 'the access message', (d) => find(d, 'Popup/Message/Text')?.text === 'Erro de acesso ao sistema!');
    assert.equal((await describe(page)).scene, 'login_intro');
  } finally {
    await context.close();
    await own.remove();
  }
});

test('the page\'s own dialog deletes a profile for good, and the app turns with the phone', async (t) => {
  const context = await suite.browser.newContext(phone);
  try {
    const { page } = await openPage(context, suite.school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');

    await t.test('a turned phone gets the app drawn at its new size', async () => {
      const upright = await describe(page);
      await page.setViewportSize({ width: 844, height: 390 });
      const turned = await waitFor(page, 'the landscape size', (d) => d.width === 844 * 2 && d);
      assert.equal(turned.height, 390 * 2);
      assert.ok(find(turned, 'Canvas/BtnJogos').rect[0] > find(upright, 'Canvas/BtnJogos').rect[0]);
      await page.setViewportSize(phone.viewport);
      await waitFor(page, 'the portrait size', (d) => d.width === phone.viewport.width * 2);
    });

    await t.test('the confirmation is the page\'s dialog, and Yes deletes the profile', async () => {
      await tap(page, 'Canvas/BtnConfig');
      await waitForScene(page, 'settings');
      await tap(page, 'Canvas/BtnExcluir');
      const dialog = page.locator('#dialog');
      await dialog.waitFor({ state: 'visible' });
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal((await describe(page)).scene, 'settings');
      await tap(page, 'Canvas/BtnExcluir');
      await dialog.getByRole('button', { name: 'Yes' }).click();
      await waitForScene(page, 'login_intro', 20000);
      // The removal reached IndexedDB: a reload finds no profile to pick.
      await page.reload();
      await waitForScene(page, 'login_intro', 20000);
    });
  } finally {
    await context.close();
  }
});

// A finger's touches as the phone sends them (Playwright's touchscreen only taps).
async function touch(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map(([x, y], id) => ({ x, y, id })),
  });
}

test('a picture follows a finger that drags it, and a second finger presses nothing', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const { page } = await openPage(context, suite.school.url);
    const cdp = await context.newCDPSession(page);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    await tap(page, 'Canvas/BtnJogos');
    await waitForScene(page, 'menu_jogos');
    await tap(page, 'Canvas/BtnJogo1');
    await waitForScene(page, 'jogo1');
    await tap(page, 'Introducao/Comecar');
    const picture = await waitFor(page, 'the first picture', (d) => find(d, 'Telas/Passo1/Image3'));
    const [x, y, w, h] = picture.rect;
    const from = [x + w / 2, y + h / 2];
    const to = [from[0] + 60, from[1] - 120];
    // A second finger lands on the game's back button while the first one drags.
    const back = find(await describe(page), 'TopBar/Voltar');
    assert.ok(back, 'the game has its back button');
    await touch(cdp, 'touchStart', [from]);
    for (let i = 1; i <= 8; i++) {
      await touch(cdp, 'touchMove', [[from[0] + ((to[0] - from[0]) * i) / 8, from[1] + ((to[1] - from[1]) * i) / 8]]);
      await page.waitForTimeout(20);
    }
    const [bx, by, bw, bh] = back.rect;
    await touch(cdp, 'touchStart', [to, [bx + bw / 2, by + bh / 2]]);
    await touch(cdp, 'touchMove', [to]); // the second finger lifts
    const held = await waitFor(page, 'the picture under the finger', (d) => {
      const p = find(d, 'Telas/Passo1/Image3');
      const [px, py, pw, ph] = p.rect;
      return Math.abs(px + pw / 2 - to[0]) < 8 && Math.abs(py + ph / 2 - to[1]) < 8 && p;
    });
    assert.ok(held);
    await touch(cdp, 'touchEnd', []);
    // Dropped on no place, it goes home; the second finger left the game where it was.
    await waitFor(page, 'the picture home again', (d) => {
      const [px, py] = find(d, 'Telas/Passo1/Image3').rect;
      return Math.abs(px - x) < 2 && Math.abs(py - y) < 2;
    });
    assert.equal((await describe(page)).scene, 'jogo1');
  } finally {
    await context.close();
  }
});
