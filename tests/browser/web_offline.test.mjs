// The browser build without a network: after one visit the app starts and plays with the phone
// offline, and a new build on the service is fetched in the background and used from the next
// start on, never before.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './lib/browser.mjs';
import { startAppSchool } from './lib/school.mjs';
import {
  answerTrueOrFalse, describe, guessThroughStage, openColourStage, openPage, openTrueOrFalse, phone, signInByEmail, tap, waitFor, waitForScene,
} from './lib/app.mjs';

const appDir = process.env.TAVROSK_WEB_APP;
const listTool = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'web-offline-list.py');
let browser;

before(async () => {
  assert.ok(appDir, 'TAVROSK_WEB_APP names no web build');
  browser = await launch();
});

after(async () => {
  await browser?.close();
});

// Waits until the service worker has kept the build the page runs (or a newer one).
async function kept(page, outcome = 'fetched') {
  await page.waitForFunction((o) => document.documentElement.getAttribute('data-offline') === o, outcome, { timeout: 60000 });
}

test('after one visit the app starts and plays a game and a stage to their ends without a network, and reports when online', async () => {
  const school = await startAppSchool({ extra: ['--app', appDir] });
  const context = await browser.newContext(phone);
  try {
    const first = await openPage(context, school.url);
    await waitForScene(first.page, 'login_intro');
    await signInByEmail(first.page, 'ana.souza');
    await kept(first.page);
    await first.page.close();

    await context.setOffline(true);
    const seen = await openPage(context, school.url);
    const { page } = seen;
    await waitForScene(page, 'select_users');
    await tap(page, 'user0');
    await waitForScene(page, 'menu');
    await openTrueOrFalse(page);
    await answerTrueOrFalse(page, ['True', 'True', 'True', 'False', 'True']);
    // The report cannot go; the rest is all there.
    await waitFor(page, 'the end of the game', () => seen.lines.some((l) => l.includes('FIM SAVE')), 30000);
    await page.goBack();
    await waitForScene(page, 'menu_jogos');
    await page.goBack();
    await waitForScene(page, 'menu');
    const gameLines = seen.lines.length;
    await openColourStage(page);
    await guessThroughStage(page);
    await waitFor(page, 'the end of the stage', () => seen.lines.slice(gameLines).some((l) => l.includes('FIM SAVE')), 30000);
    const content = seen.failed.filter((u) => !u.includes('/vorna_app/'));
    assert.deepEqual(content, []);
    assert.ok(seen.sounds.length > 0 && seen.sounds.every((s) => s === 200), JSON.stringify(seen.sounds));
    assert.deepEqual(seen.lines.filter((l) => /cannot (play the sound|load the picture)|page error/.test(l)), []);

    // Online again: what the school has not heard of goes, with no reload.
    const scene = (await describe(page)).scene;
    await context.setOffline(false);
    await waitFor(page, 'the reports delivered', () => seen.lines.some((l) => l.includes('Relatório entregue: ana.souza@')) || null);
    assert.equal((await describe(page)).scene, scene);
    const rows = school.query('SELECT r.games_feitas AS games, r.cp_feitas AS stages FROM reports r '
      + 'JOIN students s ON s.id = r.student_id WHERE s.email LIKE ?', ['ana.souza@%']);
    assert.deepEqual(rows.map((r) => [r.games, r.stages]), [[1, 1]]);
  } finally {
    await context.close();
    await school.remove();
  }
});

test('a new build is fetched in the background and used from the next start, not before', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrosk-web-'));
  cpSync(appDir, dir, { recursive: true });
  const school = await startAppSchool({ extra: ['--app', dir] });
  const context = await browser.newContext(phone);
  try {
    const { page } = await openPage(context, school.url);
    await waitForScene(page, 'login_intro');
    await kept(page);

    // The service gets a new build: one file changed.
    const index = join(dir, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<meta name="build" content="new">\n<title>'));
    rmSync(`${index}.gz`, { force: true });
    rmSync(join(dir, 'offline.json.gz'), { force: true });
    execFileSync('python3', [listTool, dir]);

    const before = school.log().length;
    const outcome = await page.evaluate(() => new Promise((done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (e) => done(e.data.outcome);
      navigator.serviceWorker.controller.postMessage({ type: 'update' }, [channel.port2]);
    }));
    assert.equal(outcome, 'fetched');
    // Only what changed came again.
    const asked = school.log().substring(before).split('\n').filter((l) => l.startsWith('{'))
      .map((l) => JSON.parse(l)).filter((r) => r.method === 'GET').map((r) => r.path).sort();
    assert.deepEqual(asked, ['/index.html', '/offline.json']);

    // The running page goes on with its own build: what it asks for comes from that build.
    const meanwhile = await page.evaluate(() => fetch('index.html').then((r) => r.text()));
    assert.ok(!meanwhile.includes('name="build"'), 'the old page was given the new build');
    await page.reload();
    await waitForScene(page, 'login_intro');
    assert.equal(await page.locator('meta[name="build"]').count(), 1, 'the next start still runs the old build');
  } finally {
    await context.close();
    await school.remove();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a phone short of room: the build is not kept and the student is told, the progress is kept', async () => {
  const school = await startAppSchool({ extra: ['--app', appDir] });
  const context = await browser.newContext(phone);
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: school.url, quotaSize: 4 * 1024 * 1024 });
    await page.goto(school.url);
    await waitForScene(page, 'login_intro');
    await kept(page, 'no room');
    assert.match(await page.locator('#notice').textContent(), /Pouco espaço no aparelho/);
    // The sign-in stores the profile in the room left.
    await signInByEmail(page, 'ana.souza');
  } finally {
    await context.close();
    await school.remove();
  }
});

test('a picture or a sound that failed to arrive is asked for again when next needed', async () => {
  const school = await startAppSchool({ extra: ['--app', appDir] });
  // No worker: the page's own requests are what fail here.
  const context = await browser.newContext({ ...phone, serviceWorkers: 'block' });
  try {
    const page = await context.newPage();
    const refused = new Set();
    const arrived = new Set();
    let failing = false;
    await page.route(/\/content\/(pictures|sounds)\//, (route) => {
      const url = route.request().url();
      if (failing && !refused.has(url)) {
        refused.add(url);
        return route.abort('internetdisconnected');
      }
      return route.continue();
    });
    page.on('response', (r) => {
      if (r.status() === 200 && refused.has(r.url())) arrived.add(r.url());
    });
    await page.goto(school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    failing = true; // the first try of each picture and sound from here on
    await openTrueOrFalse(page);
    await answerTrueOrFalse(page, ['True', 'True', 'True', 'False', 'True'], 1200);
    const pictures = [...refused].filter((u) => u.includes('/pictures/'));
    const sounds = [...refused].filter((u) => u.includes('/sounds/'));
    assert.ok(pictures.length > 0 && sounds.length > 0, JSON.stringify([...refused]));
    // The end screen's trophy, refused at first, is drawn after all; a sound played again came.
    const trophy = pictures.find((u) => u.endsWith('/trophy.png'));
    assert.ok(trophy, JSON.stringify(pictures));
    await waitFor(page, 'the trophy again', () => arrived.has(trophy) || null, 10000);
    assert.ok(sounds.some((u) => arrived.has(u)), `no refused sound was asked for again: ${sounds.join(' ')}`);
  } finally {
    await context.close();
    await school.remove();
  }
});

// What the worker has written of its builds and pages, as the page reads it.
function keptState(page, name = 'builds.json') {
  return page.evaluate((name) => caches.open('tavrosk-meta')
    .then((c) => c.match(new URL(`meta/${name}`, location.href).href))
    .then((r) => (r ? r.json() : null)), name);
}

async function keptStateWhere(page, what, check) {
  const end = Date.now() + 20000;
  let last = null;
  while (Date.now() < end) {
    last = await keptState(page);
    if (last && check(last)) return last;
    await page.waitForTimeout(200);
  }
  assert.fail(`waited for ${what}; the worker keeps ${JSON.stringify(last && { current: last.current, pages: last.pages })}`);
}

test('starts leave one record of the build and of the open pages, and what the worker before kept still starts the app', async () => {
  const school = await startAppSchool({ extra: ['--app', appDir] });
  const context = await browser.newContext(phone);
  try {
    const page = await context.newPage();
    await page.goto(school.url);
    await waitForScene(page, 'login_intro');
    await kept(page);
    const version = await page.evaluate(() => fetch('offline.json').then((r) => r.json()).then((l) => l.version));
    await context.setOffline(true);
    for (let i = 0; i < 4; i++) {
      await page.reload();
      await waitForScene(page, 'login_intro');
    }
    // Pages that ended long enough ago are forgotten at the next start.
    await page.waitForTimeout(11000);
    await page.reload();
    await waitForScene(page, 'login_intro');
    const state = await keptStateWhere(page, 'one page recorded', (s) => Object.keys(s.pages).length === 1);
    assert.deepEqual(Object.keys(state.lists), [version]);
    assert.deepEqual([state.current, state.next, Object.values(state.pages)], [version, null, [version]]);

    // The worker of the build before kept a whole list for every page under another name: a
    // worker that starts from that record serves the kept build, and writes its own in its place.
    await page.evaluate(() => caches.open('tavrosk-meta').then(async (c) => {
      const key = (name) => new URL(`meta/${name}`, location.href).href;
      const s = await (await c.match(key('builds.json'))).json();
      const list = s.lists[s.current];
      const old = { current: list, next: null, pages: { gone: list } };
      await c.put(key('state.json'), new Response(JSON.stringify(old), { headers: { 'Content-Type': 'application/json' } }));
      await c.delete(key('builds.json'));
    }));
    const cdp = await context.newCDPSession(page);
    await cdp.send('ServiceWorker.enable');
    await cdp.send('ServiceWorker.stopAllWorkers');
    await page.reload();
    await waitForScene(page, 'login_intro');
    const taken = await keptStateWhere(page, 'the record rewritten', (s) => s.current === version);
    assert.deepEqual(Object.keys(taken.lists), [version]);
    assert.equal(await keptState(page, 'state.json'), null);
  } finally {
    await context.close();
    await school.remove();
  }
});
