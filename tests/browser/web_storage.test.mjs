// The phone's storage as a family uses it: two tabs (or the home-screen app beside a browser
// tab) of two students and of one, and a browser whose storage is full.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { appSuite } from './lib/school.mjs';
import {
  answerTrueOrFalse, find, openPage, openTrueOrFalse, phone, storedNames, signInByEmail, tap, textIn, typeInto, waitFor, waitForScene,
} from './lib/app.mjs';

const suite = appSuite();

async function pickerNames(page) {
  const shown = await waitForScene(page, 'select_users');
  return shown.objects.filter((o) => /(^|\/)user\d+$/.test(o.path)).map((o) => textIn(shown, o)).sort();
}

function gameSeconds(email) {
  const rows = suite.school.query(
    'SELECT r.games_tempo_h AS seconds FROM reports r JOIN students s ON s.id = r.student_id WHERE s.email LIKE ?',
    [`${email}@%`]);
  return rows.length ? rows[0].seconds : null;
}

const allTrue = ['True', 'True', 'True', 'False', 'True'];

test('two tabs of two students: each keeps its own profile', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const a = await openPage(context, suite.school.url);
    const b = await openPage(context, suite.school.url);
    await waitForScene(a.page, 'login_intro');
    await waitForScene(b.page, 'login_intro');
    await signInByEmail(a.page, 'ana.souza');
    await signInByEmail(b.page, 'carla.dias');
    await openTrueOrFalse(a.page);
    await answerTrueOrFalse(a.page, allTrue);
    await waitFor(a.page, 'the report stored', () => a.lines.some((l) => l.includes('Relatorio Salvo OK!')), 30000);
    const names = await storedNames(a.page);
    assert.ok(names.some((n) => n.includes('userZB04_ana.souza@')), JSON.stringify(names));
    assert.ok(names.some((n) => n.includes('userZB04_carla.dias@')), JSON.stringify(names));
    // A restart lists both students.
    await a.page.close();
    await b.page.close();
    const again = await openPage(context, suite.school.url);
    const users = await pickerNames(again.page);
    assert.equal(users.length, 2, JSON.stringify(users));
  } finally {
    await context.close();
  }
});

test('two tabs of one student: the second one waits, then goes on from what the first stored', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const a = await openPage(context, suite.school.url);
    await waitForScene(a.page, 'login_intro');
    await signInByEmail(a.page, 'ana.souza');
    const b = await openPage(context, suite.school.url);
    assert.deepEqual((await pickerNames(b.page)).length, 1);
    await tap(b.page, 'user0');
    const notice = b.page.locator('#notice');
    await notice.waitFor({ state: 'visible' });
    assert.match(await notice.textContent(), /já está aberto em outra aba/);

    // The first tab plays slowly; the second cannot play meanwhile: the notice covers it.
    await openTrueOrFalse(a.page);
    await answerTrueOrFalse(a.page, allTrue, 1500);
    await waitFor(a.page, 'the report stored', () => a.lines.some((l) => l.includes('Relatorio Salvo OK!')), 30000);
    const first = gameSeconds('ana.souza');
    assert.ok(first >= 7, `the first game counted ${first} s`);
    const covered = await b.page.evaluate(() => {
      const e = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return e && e.id;
    });
    assert.equal(covered, 'notice');

    // The first tab closes: the second starts again and its quick game adds to the first one's.
    await a.page.close();
    await waitForScene(b.page, 'select_users', 20000);
    assert.equal(await b.page.locator('#notice').isVisible(), false);
    await tap(b.page, 'user0');
    await waitForScene(b.page, 'menu');
    b.lines.length = 0;
    await openTrueOrFalse(b.page);
    await answerTrueOrFalse(b.page, allTrue);
    await waitFor(b.page, 'the report stored', () => b.lines.some((l) => l.includes('Relatorio Salvo OK!')), 30000);
    const both = gameSeconds('ana.souza');
    assert.ok(both > first, `after both games ${both} s, after the first ${first} s`);
  } finally {
    await context.close();
  }
});

test('a full storage: the sign-in fails in time with the save message, and a later one goes on', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    const { page } = await openPage(context, suite.school.url);
    const cdp = await context.newCDPSession(page);
    await waitForScene(page, 'login_intro');
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: suite.school.url, quotaSize: 1 });
    const started = Date.now();
    await tap(page, 'tela_inicial/BtnEmail');
    await typeInto(page, 'tela2/email', 'ana.souza', 'email');
    await tap(page, 'tela2/BtnEntrar');
    await waitFor(page, 'the save message', (d) => find(d, 'Popup/Message/Text')?.text === 'Error on save data', 15000);
    assert.ok(Date.now() - started < 15000);
    const notice = page.locator('#notice');
    assert.match(await notice.textContent(), /sem espaço/);
    assert.deepEqual(await storedNames(page), []);

    // Room again: the next sign-in is not held behind the failed one.
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: suite.school.url });
    await tap(page, 'Popup/OK');
    await tap(page, 'tela2/BtnEntrar');
    await waitForScene(page, 'menu', 15000);
    const names = await storedNames(page);
    assert.ok(names.some((n) => n.includes('userZB04_ana.souza@')), JSON.stringify(names));
  } finally {
    await context.close();
  }
});

test('profiles kept by the earlier browser build are moved over once, and a deleted one stays deleted', async () => {
  const context = await suite.browser.newContext(phone);
  try {
    // The earlier build's file system in IndexedDB, as it left a student's profile.
    const bytes = [...readFileSync(new URL('../fixtures/profiles/student.dat', import.meta.url))];
    const page = await context.newPage();
    await page.goto(`${suite.school.url}/manifest.webmanifest`);
    await page.evaluate((contents) => new Promise((done, fail) => {
      const r = indexedDB.open('/data', 21);
      r.onupgradeneeded = () => r.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp');
      r.onerror = () => fail(r.error);
      r.onsuccess = () => {
        const tx = r.result.transaction('FILE_DATA', 'readwrite');
        const store = tx.objectStore('FILE_DATA');
        store.put({ timestamp: new Date(), mode: 0o40777 }, '/data');
        store.put({ timestamp: new Date(), mode: 0o100666, contents: new Uint8Array(contents) }, '/data/userZB04_12345.dat');
        tx.oncomplete = () => { r.result.close(); done(); };
        tx.onerror = () => fail(tx.error);
      };
    }), bytes);

    await page.goto(`${suite.school.url}/?log=console`);
    assert.deepEqual(await pickerNames(page), ['12345']);
    await tap(page, 'user0');
    await waitForScene(page, 'menu');
    await tap(page, 'Canvas/BtnConfig');
    await waitForScene(page, 'settings');
    await tap(page, 'Canvas/BtnExcluir');
    await page.locator('#dialog').getByRole('button', { name: 'Yes' }).click();
    await waitForScene(page, 'login_intro', 20000);
    await page.reload();
    await waitForScene(page, 'login_intro', 20000);
    assert.deepEqual(await storedNames(page), []);
  } finally {
    await context.close();
  }
});
