// Reports the school has not confirmed, in the browser build: they go at the next start of the
// page, and as soon as the browser is back online, without waiting for a save or a reload.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './lib/browser.mjs';
import { schoolBinary, startAppSchool } from './lib/school.mjs';
import {
  answerTrueOrFalse, leaveInStorage, openPage, openTrueOrFalse, phone, storedNames, tap, waitFor, waitForScene,
} from './lib/app.mjs';

const appDir = process.env.TAVROSK_WEB_APP;
const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'profiles');
const UPLOAD = '/vorna_app/pelmar/save_data_zb.php';
let browser;
let school;

before(async () => {
  assert.ok(appDir, 'TAVROSK_WEB_APP names no web build');
  school = await startAppSchool({ extra: ['--app', appDir] });
  // The student of the profile fixture.
  execFileSync(schoolBinary(), ['add-student', '--db', school.db, '--matricula', '12345', '--email', 'ana@example.edu',
    '--name', 'Ana', '--course', 'Kids-1'], { stdio: 'ignore' });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await school?.remove();
});

// Uploads the school stored for the student, from its request log.
function storedUploads() {
  return school.log().split('\n').filter((line) => {
    try {
      const entry = JSON.parse(line);
      return entry.path === UPLOAD && entry.outcome === 'stored';
    } catch {
      return false;
    }
  }).length;
}

const profile = ['/data/userZB04_12345.dat', readFileSync(join(fixtures, 'student.dat'))];
const marker = ['/data/unsent_12345.report', Buffer.from('12345\n')];

test('a report left undelivered goes once at the next start of the page', async () => {
  const context = await browser.newContext(phone);
  try {
    const { page, lines } = await openPage(context, school.url);
    await waitForScene(page, 'login_intro');
    const before = storedUploads();
    await leaveInStorage(page, [profile, marker]);

    await page.reload();
    await waitFor(page, 'the report delivered', () => lines.some((l) => l.includes('Relatório entregue: 12345')));
    await waitForScene(page, 'select_users');
    assert.equal(storedUploads(), before + 1);
    assert.equal(await page.evaluate(() => FS.analyzePath('/data/unsent_12345.report').exists), false);

    // Delivered: the next start has nothing to send.
    lines.length = 0;
    await page.reload();
    await waitForScene(page, 'select_users');
    await page.waitForTimeout(1000);
    assert.deepEqual(lines.filter((l) => l.includes('Reenviando')), []);
    assert.equal(storedUploads(), before + 1);
  } finally {
    await context.close();
  }
});

// The student of the fixture plays a game whose report cannot go: the network goes just before
// the last answer. ready(page) runs once the page has started, before the game.
async function gameEndedOffline(context, ready = async () => {}) {
  const { page, lines } = await openPage(context, school.url);
  await waitForScene(page, 'login_intro');
  await leaveInStorage(page, [profile]);
  await page.reload();
  await ready(page);
  await tap(page, 'user0');
  await waitForScene(page, 'menu');
  await openTrueOrFalse(page);
  const before = storedUploads();
  await answerTrueOrFalse(page, ['True', 'False', 'True', 'False']);
  await context.setOffline(true);
  await tap(page, 'Jogo/Tela5/True');
  await tap(page, 'Canvas/Proximo');
  await waitFor(page, 'the send failed', () => lines.some((l) => l.includes('Relatório não entregue, fica pendente: 12345')));
  assert.equal(await page.evaluate(() => FS.analyzePath('/data/unsent_12345.report').exists), true);
  return { page, lines, before };
}

test('a report that failed offline goes when the browser is back online, without a reload', async () => {
  const context = await browser.newContext(phone);
  try {
    const { page, lines, before } = await gameEndedOffline(context);
    await page.waitForTimeout(500);
    assert.equal(storedUploads(), before);

    await context.setOffline(false);
    await waitFor(page, 'the report delivered', () => lines.some((l) => l.includes('Relatório entregue: 12345')));
    assert.equal(storedUploads(), before + 1);
    assert.equal((await page.evaluate(() => window.tavrosk.describe())).scene, 'jogo8', 'the page was reloaded');
    assert.equal(await page.evaluate(() => FS.analyzePath('/data/unsent_12345.report').exists), false);
    assert.deepEqual(lines.filter((l) => l.startsWith('page error')), []);
  } finally {
    await context.close();
  }
});

test('with no page open, the service worker delivers the undelivered report once when the network is back', async () => {
  const context = await browser.newContext(phone);
  try {
    const { page, before } = await gameEndedOffline(context, async (started) => {
      // The worker is there once it has answered about the build.
      await started.waitForFunction(() => document.documentElement.getAttribute('data-offline'), null, { timeout: 60000 });
      // What the page asks of Background Sync (this browser fires it at once: its own network
      // never went).
      await started.evaluate(() => {
        window.syncAsked = [];
        const register = SyncManager.prototype.register;
        SyncManager.prototype.register = function (tag) { window.syncAsked.push(tag); return register.call(this, tag); };
      });
    });
    assert.deepEqual(await storedNames(page, 'outbox/'), ['outbox/unsent_12345.report']);
    await waitFor(page, 'Background Sync asked for', () => page.evaluate(() => window.syncAsked.includes('tavrosk-reports') || null));
    // The page's own post may have reached the service before the emulated network dropped its
    // answer (a reply lost on the way, as on a phone losing its network mid-request): the service
    // stored it, the app saw a failure and kept the post. The worker's send is then a second
    // upload, and rightly so. While a page is open the worker leaves sending to it, so what is
    // stored by now (the service's last answers given their time) is the page's alone.
    await page.waitForTimeout(2000);
    const lost = storedUploads() - before;
    assert.ok(lost === 0 || lost === 1, `the page's failed post was stored ${lost} times`);
    await page.close();

    // Online again with no page of the app open: the browser wakes the worker (here through
    // DevTools, from a page of no origin, which is no client of the app).
    await context.setOffline(false);
    const blank = await context.newPage();
    const cdp = await context.newCDPSession(blank);
    const registration = new Promise((found) => cdp.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
      const mine = registrations.find((r) => r.scopeURL.startsWith(school.url) && !r.isDeleted);
      if (mine) found(mine.registrationId);
    }));
    await cdp.send('ServiceWorker.enable');
    await cdp.send('ServiceWorker.dispatchSyncEvent', {
      origin: school.url, registrationId: await registration, tag: 'tavrosk-reports', lastChance: false,
    });
    for (const end = Date.now() + 20000; storedUploads() === before + lost && Date.now() < end;) await blank.waitForTimeout(50);
    assert.equal(storedUploads(), before + lost + 1, 'the worker did not deliver the report');
    await blank.close();

    // The next start finds it delivered: nothing is sent again.
    const next = await openPage(context, school.url);
    await waitForScene(next.page, 'select_users');
    await next.page.waitForTimeout(1000);
    assert.deepEqual(next.lines.filter((l) => l.includes('Reenviando')), []);
    assert.equal(await next.page.evaluate(() => FS.analyzePath('/data/unsent_12345.report').exists), false);
    assert.deepEqual(await storedNames(next.page, 'outbox/'), []);
    // Once by the worker; twice only when the page's reply was lost.
    assert.equal(storedUploads(), before + lost + 1);
  } finally {
    await context.close();
  }
});
