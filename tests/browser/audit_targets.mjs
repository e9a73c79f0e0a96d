// By hand, not a test: the controls smaller than a child's finger (44 x 44 CSS pixels) on the
// screens a student reaches from the main menu, upright (390 x 844) and turned (844 x 390).
// Prints one line per finding.
//   TAVROSK_WEB_APP=build/web node tests/browser/audit_targets.mjs
import { launch } from './lib/browser.mjs';
import { startAppSchool } from './lib/school.mjs';
import { describe, openPage, phone, signInByEmail, tap, waitForScene } from './lib/app.mjs';

const MIN = 44;
// From the main menu: the taps to each screen, and the screen reached.
const routes = [
  [[], 'menu'],
  [['Canvas/BtnJogos'], 'menu_jogos'],
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => [['Canvas/BtnJogos', `Canvas/BtnJogo${n}`, 'Introducao/Comecar'], `jogo${n}`]),
  [['Canvas/BtnMissoes'], 'checkpoint_intro'],
  [['Canvas/BtnMissoes', 'Canvas/Mundo1'], 'checkpoint_menu1'],
  [['Canvas/BtnMissoes', 'Canvas/Mundo1', 'Canvas/Etapa3'], 'checkpoint3'],
  [['Canvas/BtnConfig'], 'settings'],
];

const school = await startAppSchool({ extra: ['--app', process.env.TAVROSK_WEB_APP || 'build/web'] });
const browser = await launch();
try {
  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    const context = await browser.newContext({ ...phone, viewport });
    const { page } = await openPage(context, school.url);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    for (const [taps, scene] of routes) {
      try {
        for (const step of taps) await tap(page, step, 10000);
        await waitForScene(page, scene, 10000);
        await page.waitForTimeout(500);
        const d = await describe(page);
        for (const o of d.objects) {
          const [, , w, h] = o.rect;
          if (o.control && (w < MIN || h < MIN)) {
            console.log(`${viewport.width}x${viewport.height} ${scene} ${o.path}: control ${w.toFixed(0)} x ${h.toFixed(0)}`);
          }
        }
      } catch (e) {
        console.log(`${viewport.width}x${viewport.height} ${scene}: not reached (${String(e.message).split('\n')[0].slice(0, 80)})`);
      }
      await page.goto(`${school.url}/?log=console`);
      await waitForScene(page, 'select_users');
      await tap(page, 'user0');
      await waitForScene(page, 'menu');
    }
    await context.close();
  }
} finally {
  await browser.close();
  await school.remove();
}
