// The app in a page, driven as a student would: taps on the canvas where the app draws a
// control, text typed into the page's own field. Where things are comes from the page's
// window.tavrosk.describe().
import assert from 'node:assert/strict';

export const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

export async function describe(page) {
  try {
    return await page.evaluate(() => (window.tavrosk ? window.tavrosk.describe() : null));
  } catch (e) {
    // A page that is loading anew has no app to ask yet.
    if (/context was destroyed|navigat/i.test(String(e))) return null;
    throw e;
  }
}

// Waits until check(description) gives something truthy, and returns it.
export async function waitFor(page, what, check, timeout = 20000) {
  const end = Date.now() + timeout;
  let last = null;
  while (Date.now() < end) {
    last = await describe(page);
    const found = last && check(last);
    if (found) return found;
    await page.waitForTimeout(50);
  }
  assert.fail(`waited ${timeout} ms for ${what}; the page shows ${JSON.stringify(last && { scene: last.scene, objects: last.objects.map((o) => o.path) })}`);
}

export function waitForScene(page, scene, timeout) {
  return waitFor(page, `scene ${scene}`, (d) => d.scene === scene && d, timeout);
}

// The shown object whose path ends with suffix.
export function find(d, suffix) {
  return d.objects.find((o) => o.path === suffix || o.path.endsWith('/' + suffix));
}

export async function tapAt(page, rect) {
  await page.touchscreen.tap(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2);
}

// Taps the control at the end of path once it is shown.
export async function tap(page, suffix, timeout) {
  const object = await waitFor(page, `${suffix} shown`, (d) => find(d, suffix), timeout);
  await tapAt(page, object.rect);
  return object;
}

// Opens a dropdown and taps the option with that text.
export async function choose(page, suffix, text) {
  await tap(page, suffix);
  const row = await waitFor(page, `option ${text} of ${suffix}`, (d) => (d.list || []).find((r) => r.text === text));
  await tapAt(page, row.rect);
  await waitFor(page, `${suffix} closed`, (d) => !d.list);
}

// The text of the object, else of the first of its descendants that has one (a button's label).
export function textIn(d, object) {
  if (!object) return undefined;
  if (object.text !== undefined) return object.text;
  const inner = d.objects.find((o) => o.path.startsWith(object.path + '/') && o.text !== undefined);
  return inner && inner.text;
}

export async function textOf(page, suffix) {
  const d = await describe(page);
  return textIn(d, find(d, suffix));
}

// Types into the page's own field that the app puts over its field while it is edited, as a
// phone's keyboard does; kind is the field's content type as the page gave it.
export async function typeInto(page, suffix, text, kind) {
  await tap(page, suffix);
  const field = page.locator('#field');
  await field.waitFor({ state: 'visible' });
  if (kind) assert.equal(await field.getAttribute('data-kind'), kind);
  await page.keyboard.type(text);
  await waitFor(page, `${suffix} holding ${text}`, (d) => find(d, suffix)?.text === text);
}

// From the sign-in screen to the main menu with the school e-mail's name.
export async function signInByEmail(page, name) {
  await tap(page, 'tela_inicial/BtnEmail');
  await typeInto(page, 'tela2/email', name, 'email');
  await tap(page, 'tela2/BtnEntrar');
  await waitForScene(page, 'menu');
}

// From the main menu into the true-or-false game, at its opening screen.
export async function openTrueOrFalse(page) {
  await tap(page, 'Canvas/BtnJogos');
  await waitForScene(page, 'menu_jogos');
  await tap(page, 'Canvas/BtnJogo8');
  await waitForScene(page, 'jogo8');
}

// From the game's opening screen to its end, one answer (True or False) a sentence; pause is
// waited after each, as a child reads the explanation.
export async function answerTrueOrFalse(page, answers, pause = 0) {
  await tap(page, 'Introducao/Comecar');
  for (const [i, answer] of answers.entries()) {
    await tap(page, `Jogo/Tela${i + 1}/${answer}`);
    if (pause) await page.waitForTimeout(pause);
    await tap(page, 'Canvas/Proximo');
  }
}

// From the main menu into world 1's third stage ("As cores"), at its first screen.
export async function openColourStage(page) {
  await tap(page, 'Canvas/BtnMissoes');
  await waitForScene(page, 'checkpoint_intro');
  await tap(page, 'Canvas/Mundo1');
  await waitForScene(page, 'checkpoint_menu1');
  await tap(page, 'Canvas/Etapa3');
  await waitForScene(page, 'checkpoint3');
}

// A stage's five screens, each answered by trying its choices in turn until the next button
// shows, as a child who guesses does.
export async function guessThroughStage(page) {
  for (let screen = 1; screen <= 5; screen++) {
    const prefix = `Canvas/Telas/Tela${screen}/`;
    const shown = await waitFor(page, `screen ${screen}`, (d) => {
      const choices = d.objects.filter((o) => o.control && o.path.startsWith(prefix));
      return choices.length && choices;
    });
    for (const choice of shown) {
      if (find(await describe(page), 'Canvas/Proximo')) break;
      await tapAt(page, choice.rect);
      await page.waitForTimeout(150);
    }
    await tap(page, 'Canvas/Proximo');
  }
}

// A page of the app at url, with the app's log asked into the console (?log=console), and what
// the page shows of itself: its console lines (and page errors), the requests that failed and
// the statuses of the sounds it fetched.
export async function openPage(context, url) {
  const page = await context.newPage();
  const seen = { lines: [], failed: [], sounds: [] };
  page.on('console', (m) => seen.lines.push(m.text()));
  page.on('pageerror', (e) => seen.lines.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => seen.failed.push(r.url()));
  page.on('response', (r) => {
    if (r.url().includes('/content/sounds/')) seen.sounds.push(r.status());
  });
  await page.goto(`${url}/?log=console`);
  return { page, ...seen };
}

// The page's data folder as kept in IndexedDB, a record a file: the names it holds (or those of
// the other records under prefix: 'outbox/', the posts kept for the service worker).
export function storedNames(page, prefix = '/data/') {
  return page.evaluate((prefix) => new Promise((done, fail) => {
    const r = indexedDB.open('tavrosk-files');
    r.onerror = () => fail(r.error);
    r.onsuccess = () => {
      const keys = r.result.transaction('files').objectStore('files').getAllKeys();
      keys.onsuccess = () => { done(keys.result.filter((k) => k.startsWith(prefix))); r.result.close(); };
      keys.onerror = () => fail(keys.error);
    };
  }), prefix);
}

// Puts files ([path, bytes]) into the data folder's records, as a run that ended before the
// school answered leaves them; the page reads them at its next start.
export async function leaveInStorage(page, files) {
  await page.evaluate((list) => new Promise((done, fail) => {
    const r = indexedDB.open('tavrosk-files');
    r.onerror = () => fail(r.error);
    r.onsuccess = () => {
      const tx = r.result.transaction('files', 'readwrite');
      for (const [path, bytes] of list) tx.objectStore('files').put(new Uint8Array(bytes), path);
      tx.oncomplete = () => { r.result.close(); done(); };
      tx.onerror = () => fail(tx.error);
    };
  }), files.map(([path, bytes]) => [path, Array.from(bytes)]));
}
