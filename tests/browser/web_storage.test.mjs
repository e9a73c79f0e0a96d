// The phone's storage as a family uses it: two tabs (or the home-screen app beside a browser
// tab) of two students and of one, and a browser whose storage is full.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch } from './lib/browser.mjs';
import { startAppSchool } from './lib/school.mjs';
import {
  answerTrueOrFalse, find, openTrueOrFalse, phone, signInByEmail, tap, textIn, typeInto, waitFor, waitForScene,
} from './lib/app.mjs';

const appDir = process.env.TAVROSK_WEB_APP;
let browser;
let school;

before(async () => {
  assert.ok(appDir, 'TAVROSK_WEB_APP names no web build');
  school = await startAppSchool({ extra: ['--app', appDir] });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await school?.remove();
});

async function open(context) {
  const page = await context.newPage();
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push(`page error: ${e.message}`));
  await page.goto(`${school.url}/?log=console`);
  return { page, lines };
}

// The names of the records the page keeps in IndexedDB.
function storedNames(page) {
  return page.evaluate(() => new Promise((done, fail) => {
    const r = indexedDB.open('tavrosk-files');
    r.onerror = () => fail(r.error);
    r.onsuccess = () => {
      const keys = r.result.transaction('files').objectStore('files').getAllKeys();
      keys.onsuccess = () => { done(keys.result.filter((k) => k.startsWith('/data/'))); r.result.close(); };
      keys.onerror = () => fail(keys.error);
    };
  }));
}

async function pickerNames(page) {
  const shown = await waitForScene(page, 'select_users');
  return shown.objects.filter((o) => /(^|\/)user\d+$/.test(o.path)).map((o) => textIn(shown, o)).sort();
}

function gameSeconds(email) {
  const rows = school.query(
    'SELECT r.games_tempo_h AS seconds FROM reports r JOIN students s ON s.id = r.student_id WHERE s.email LIKE ?',
    [`${email}@%`]);
  return rows.length ? rows[0].seconds : null;
}

const allTrue = ['True', 'True', 'True', 'False', 'True'];

test('two tabs of two students: each keeps its own profile', async () => {
  const context = await browser.newContext(phone);
  try {
    const a = await open(context);
    const b = await open(context);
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
    const again = await open(context);
    const users = await pickerNames(again.page);
    assert.equal(users.length, 2, JSON.stringify(users));
  } finally {
    await context.close();
  }
});

test('two tabs of one student: the second one waits, then goes on from what the first stored', async () => {
  const context = await browser.newContext(phone);
  try {
    const a = await open(context);
    await waitForScene(a.page, 'login_intro');
    await signInByEmail(a.page, 'ana.souza');
    const b = await open(context);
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
  const context = await browser.newContext(phone);
  try {
    const { page } = await open(context);
    const cdp = await context.newCDPSession(page);
    await waitForScene(page, 'login_intro');
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: school.url, quotaSize: 1 });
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
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: school.url });
    await tap(page, 'Popup/OK');
    await tap(page, 'tela2/BtnEntrar');
    await waitForScene(page, 'menu', 15000);
    const names = await storedNames(page);
    assert.ok(names.some((n) => n.includes('userZB04_ana.souza@')), JSON.stringify(names));
  } finally {
    await context.close();
  }
});
