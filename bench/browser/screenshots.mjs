// Screenshots of the browser build at a window's size (CSS pixels, one device pixel each), to
// set beside the desktop window's (TAVROSK_SCREENSHOT_AT) at the same size:
//   node bench/browser/screenshots.mjs OUT_DIR [WIDTH HEIGHT]     (default 540 x 960)
// Writes signin.png, game.png (the first true-or-false game as it opens) and game-end.png.
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
process.env.TAVROSK_SCHOOL ||= join(root, 'build/release/server/tavrosk-school');
const app = process.env.TAVROSK_WEB_APP || join(root, 'build/web');
const [out = '.', width = '540', height = '960'] = process.argv.slice(2);
mkdirSync(out, { recursive: true });

const { launch } = await import(join(root, 'tests/browser/lib/browser.mjs'));
const { startAppSchool } = await import(join(root, 'tests/browser/lib/school.mjs'));
const { answerTrueOrFalse, openTrueOrFalse, signInByEmail, waitForScene } = await import(join(root, 'tests/browser/lib/app.mjs'));

const school = await startAppSchool({ extra: ['--app', app] });
const browser = await launch();
try {
  const context = await browser.newContext({
    viewport: { width: Number(width), height: Number(height) }, deviceScaleFactor: 1, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(school.url);
  await waitForScene(page, 'login_intro', 30000);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(out, 'signin.png') });
  await signInByEmail(page, 'ana.souza');
  await openTrueOrFalse(page);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(out, 'game.png') });
  // Every answer right: the end shows the most points.
  await answerTrueOrFalse(page, ['True', 'False', 'True', 'False', 'True'], 300);
  await page.waitForTimeout(2500);
  await page.screenshot({ path: join(out, 'game-end.png') });
  await context.close();
} finally {
  await browser.close();
  await school.remove();
}
