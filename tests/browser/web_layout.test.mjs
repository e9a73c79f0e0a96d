// What a child sees on a phone, from window.tavrosk.describe() on every screen a student
// reaches: every control big enough for a finger, every text inside its box, nothing drawn over
// a text; and, with the phone turned sideways, a prompt to turn it back that takes every touch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite } from './lib/school.mjs';
import { describe, find, openPage, phone, signInByEmail, tap, tapAt, waitFor, waitForScene } from './lib/app.mjs';

const suite = appSuite();
const uprightSize = { width: 390, height: 844 };
const sideways = { width: 844, height: 390 };
const finger = 44; // CSS pixels: the smallest target a child's finger hits reliably
const apart = 4; // CSS pixels between two targets, so that a finger meant for one misses the other
const shots = process.env.TAVROSK_SCREENSHOTS; // a folder: the screens checked, as PNG files

// What may break the rules above, each with its reason: [scene, path ending, rule, reason].
// Turned sideways, every screen would (the whole design is 219 pixels wide): the prompt to turn
// the phone covers it instead.
const exceptions = [
  ['jogo6', 'Canvas/Mais10', 'over', 'the +10 badge, for a second after a pair, over the top right card'],
  ['jogo6', 'Canvas/Menos10', 'over', 'the -10 badge, for a second after a wrong pair, over the top right card'],
];
const excepted = (scene, path, rule) =>
  exceptions.some(([s, end, r]) => s === scene && r === rule && path.endsWith(end));

const rectsMeet = (a, b, slack = 1) =>
  a[0] + slack < b[0] + b[2] && b[0] + slack < a[0] + a[2] && a[1] + slack < b[1] + b[3] && b[1] + slack < a[1] + a[3];
const inside = (a, b, slack = 1.5) =>
  a[0] >= b[0] - slack && a[1] >= b[1] - slack && a[0] + a[2] <= b[0] + b[2] + slack && a[1] + a[3] <= b[1] + b[3] + slack;
const within = (path, of) => path === of || path.startsWith(of + '/');
const px = (r) => `${r[2].toFixed(0)} x ${r[3].toFixed(0)} at ${r[0].toFixed(0)},${r[1].toFixed(0)}`;

// What is wrong on the screen described, one line a fault.
function faults(d) {
  const out = [];
  const at = `${d.scene}:`;
  // Drawn after it, so over it: an object's own children too (a badge inside a label's box).
  const above = (o, t) => o.order !== undefined && o.order > t.order;
  // Wholly behind something drawn later (a screen not reached yet, a dialog's shade): hidden,
  // neither touched nor read.
  const hidden = (t, r) => d.objects.some((o) => above(o, t) && o.pictureRect && inside(r, o.pictureRect, 1));
  const controls = d.objects.filter((o) => o.control && !hidden(o, o.rect));
  const texts = d.objects.filter((t) => t.textRect && !hidden(t, t.textRect));
  for (const o of controls) {
    const [, , w, h] = o.rect;
    if ((w < finger - 0.5 || h < finger - 0.5) && !excepted(d.scene, o.path, 'size')) {
      out.push(`${at} control ${o.path} is ${px(o.rect)}`);
    }
  }
  for (const [i, a] of controls.entries()) {
    for (const b of controls.slice(i + 1)) {
      if (within(a.path, b.path) || within(b.path, a.path)) continue;
      if (rectsMeet(a.rect, b.rect, -apart)) out.push(`${at} controls ${a.path} (${px(a.rect)}) and ${b.path} (${px(b.rect)}) closer than ${apart} px`);
    }
  }
  for (const t of texts) {
    if (!inside(t.textRect, t.rect)) out.push(`${at} text "${t.text}" of ${t.path} is ${px(t.textRect)}, its box ${px(t.rect)}`);
    for (const o of d.objects) {
      if (!above(o, t)) continue;
      if (excepted(d.scene, o.path, 'over')) continue;
      for (const [what, r] of [['text', o.textRect], ['picture', o.pictureRect]]) {
        if (r && rectsMeet(t.textRect, r)) {
          out.push(`${at} ${what} of ${o.path} (${px(r)}) is drawn over "${t.text}" of ${t.path} (${px(t.textRect)})`);
        }
      }
    }
  }
  return out;
}

// Waits for the screen to be still (no loading overlay, the same picture twice), then checks it.
async function check(page, found, name) {
  let last = '';
  const d = await waitFor(page, 'a still screen', (now) => {
    if (now.objects.some((o) => o.path.startsWith('Loading/'))) return null;
    // Decorations drift for ever; texts and controls settle.
    const settled = now.objects.filter((o) => o.control || o.textRect);
    const key = JSON.stringify(settled.map((o) => [o.path, o.rect, o.textRect]));
    const still = key === last;
    last = key;
    return still && now;
  }, 20000);
  found.push(...faults(d));
  if (shots) await page.screenshot({ path: `${shots}/${name || d.scene}.png` });
  return d;
}

// Back to the main menu with the back key, as a child would.
async function toMenu(page) {
  for (let i = 0; i < 4; i++) {
    const d = await describe(page);
    if (d && d.scene === 'menu') return;
    await page.keyboard.press('Escape');
    await page.waitForTimeout(400);
  }
  await waitForScene(page, 'menu', 10000);
}

const until = (scene) => (page) => waitForScene(page, scene, 15000);

// The screens of a game or stage in turn, each answered by trying its choices until the next
// button shows, as a child who guesses does (two cards of one name, a pair, one after the other);
// the screen is checked after every tap.
const guessing = (scene, screens = 5) => async (page, found) => {
  await until(scene)(page);
  const skip = /Voltar|Ouvir|Listen|Proximo/;
  for (let screen = 1; screen <= screens; screen++) {
    const d = await check(page, found, `${scene}-${screen}`);
    const choices = d.objects.filter((o) => o.control && !skip.test(o.path));
    choices.sort((a, b) => a.path.localeCompare(b.path));
    for (const choice of choices) {
      if (find(await describe(page), 'Canvas/Proximo')) break;
      await tapAt(page, choice.rect);
      await check(page, found);
    }
    const next = await waitFor(page, 'the next button', (now) => find(now, 'Canvas/Proximo'), 3000).catch(() => null);
    if (!next) {
      assert.equal(screen, screens, `${scene}: no next button after screen ${screen}`);
      break;
    }
    await tapAt(page, next.rect);
  }
};

// Each toy tapped, its card shown where it stands.
const toys = ['gude', 'doll', 'peao', 'chocalho', 'domino'];
const findingToys = async (page, found) => {
  for (const toy of toys) {
    await tap(page, `ToyStep/Toys/${toy}`);
    await waitFor(page, `the card of ${toy}`, (d) => find(d, `ToyStep/Found/Found_${toy}`));
    await check(page, found, toy === toys[toys.length - 1] ? 'ar2-found' : undefined);
  }
};

const stage = (world, n) => (world === 1 ? `checkpoint${n}` : `checkpoint${n}quest${world}`);

// From the main menu: the steps to each screen a student reaches (as walk takes them), the
// screen reached checked at the end.
const routes = [
  ['menu_jogos', ['Canvas/BtnJogos']],
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => [`jogo${n}`, ['Canvas/BtnJogos', `Canvas/BtnJogo${n}`, 'Introducao/Comecar']]),
  // A sentence checked before it was built shows the correction beside the prompt.
  ['jogo4', ['Canvas/BtnJogos', 'Canvas/BtnJogo4', 'Introducao/Comecar', 'Controles/Ouvir', ['Controles/Conferir', 'jogo4-corrected']]],
  // The camera menu opens with a word about the camera over it.
  ['ar-menu', ['Canvas/BtnCamera', ['popup/Close', 'ar-menu-closed']]],
  ...[1, 2, 3].map((n) => [`ar${n}`, ['Canvas/BtnCamera', 'popup/Close', `Canvas/BtnAR${n}`]]),
  ['ar2', ['Canvas/BtnCamera', 'popup/Close', 'Canvas/BtnAR2', findingToys]],
  // Cards with long words (the days of the week), and cards that are ticked when right.
  ['jogo6', ['Canvas/BtnJogos', 'Canvas/BtnJogo6', 'Introducao/Comecar', guessing('jogo6', 4)]],
  ['checkpoint2quest4', ['Canvas/BtnMissoes', 'Canvas/Mundo4', 'Canvas/Etapa2', guessing('checkpoint2quest4')]],
  ['checkpoint_intro', ['Canvas/BtnMissoes']],
  ...[1, 2, 3, 4].flatMap((w) => [
    [`checkpoint_menu${w}`, ['Canvas/BtnMissoes', `Canvas/Mundo${w}`]],
    ...[1, 2, 3, 4, 5].map((n) => [stage(w, n), ['Canvas/BtnMissoes', `Canvas/Mundo${w}`, `Canvas/Etapa${n}`]]),
  ]),
  ['settings', ['Canvas/BtnConfig']],
];

// Takes the steps of a route: a control's path is tapped; [path, name] is tapped and the screen
// it opens checked (its screenshot named so); a function plays on.
async function walk(page, found, steps) {
  for (const step of steps) {
    if (typeof step === 'function') {
      await step(page, found);
      continue;
    }
    const [path, name] = Array.isArray(step) ? step : [step];
    await tap(page, path, 15000);
    if (!name) continue;
    await page.waitForTimeout(150);
    await check(page, found, name);
  }
}

// Turns the phone sideways: the prompt to turn it back covers the whole page and is what a
// finger meets over every control of the app; gives the controls.
async function turned(page, scene) {
  await page.setViewportSize(sideways);
  const prompt = page.locator('#turn');
  await prompt.waitFor({ state: 'visible' });
  assert.match(await prompt.innerText(), /Gire o celular para a posição vertical/);
  const box = await prompt.boundingBox();
  assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, sideways.width, sideways.height], scene);
  const controls = (await describe(page)).objects.filter((o) => o.control);
  for (const o of controls) {
    const [x, y, w, h] = o.rect;
    const hit = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('#turn') !== null, [x + w / 2, y + h / 2]);
    assert.equal(hit, true, `${scene}: ${o.path} under the prompt`);
  }
  return controls;
}

async function upright(page, scene) {
  await page.setViewportSize(uprightSize);
  await page.locator('#turn').waitFor({ state: 'hidden' });
  assert.equal((await describe(page)).scene, scene);
}

// Before the main menu: the help, the student sign-in with its branch picker, the e-mail form.
const signIn = [
  ['tela_inicial/BtnAjuda', 'login_intro-help'], 'popUp/Close', 'tela_inicial/BtnMatricula', until('login'),
  ['tela_inicial/BtnOpcoes', 'login-options'], 'tela1/BtnVoltar', 'tela_inicial/BtnEmail', until('login_intro'),
  ['tela_inicial/BtnEmail', 'login_intro-email'], 'tela2/BtnVoltar',
];

test('every screen a student reaches fits a phone held upright, and is covered by the prompt turned sideways', async () => {
  const context = await suite.browser.newContext({ ...phone, viewport: uprightSize });
  const found = [];
  try {
    const { page } = await openPage(context, suite.school.url);
    await waitForScene(page, 'login_intro');
    await check(page, found);
    await walk(page, found, signIn);
    // The longest of the demo students' e-mails, cut in the picker and whole in the settings.
    await signInByEmail(page, 'joão.silva');
    await check(page, found);
    for (const [scene, steps] of routes) {
      await walk(page, found, steps);
      await waitForScene(page, scene, 15000);
      await check(page, found);
      await turned(page, scene);
      await upright(page, scene);
      await toMenu(page);
    }
    await page.reload();
    await waitForScene(page, 'select_users', 20000);
    await check(page, found);
    await turned(page, 'select_users');
    await upright(page, 'select_users');
  } finally {
    await context.close();
  }
  assert.deepEqual(found, []);
});

test('a phone turned sideways is asked to turn back, and nothing under the prompt takes a touch', async () => {
  const context = await suite.browser.newContext({ ...phone, viewport: uprightSize });
  try {
    const { page } = await openPage(context, suite.school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    const prompt = page.locator('#turn');
    for (const [scene, steps] of [['menu', []], ['menu_jogos', ['Canvas/BtnJogos']], ['jogo4', ['Canvas/BtnJogo4']]]) {
      for (const step of steps) await tap(page, step);
      await waitForScene(page, scene);
      assert.equal(await prompt.isVisible(), false, `no prompt upright on ${scene}`);
      const controls = await turned(page, scene);
      if (shots) await page.screenshot({ path: `${shots}/${scene}-sideways.png` });
      // A tap on every control the app shows under it, the back key and Enter change nothing.
      assert.ok(controls.length > 0);
      for (const o of controls) await tapAt(page, o.rect);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Enter');
      await page.waitForTimeout(600);
      assert.equal((await describe(page)).scene, scene);
      // Upright again, the app is where it was and takes touches.
      await upright(page, scene);
    }
    await tap(page, 'Introducao/Comecar');
    await waitFor(page, 'the game under way', (d) => find(d, 'Controles/Conferir'));
  } finally {
    await context.close();
  }
});
