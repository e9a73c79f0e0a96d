// The browser build's costs in headless chromium on loopback, each beside what it is measured
// against in the same run (by hand, not a test):
//   node bench/browser/web_bench.mjs            (after tools/build-web.sh and a desktop build)
// TAVROSK_SCHOOL (default build/release/server/tavrosk-school) and TAVROSK_WEB_APP (default
// build/web) name what is measured; ROUNDS (default 5) the page loads of each kind;
// TAVROSK_WEB_BASE another build (say main's) whose first visit is measured beside this one's.
import { readFileSync, statSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
process.env.TAVROSK_SCHOOL ||= join(root, 'build/release/server/tavrosk-school');
const app = process.env.TAVROSK_WEB_APP || join(root, 'build/web');
const base = process.env.TAVROSK_WEB_BASE;
const rounds = Number(process.env.ROUNDS || 5);

const { launch } = await import(join(root, 'tests/browser/lib/browser.mjs'));
const { startAppSchool } = await import(join(root, 'tests/browser/lib/school.mjs'));
const { answerTrueOrFalse, openTrueOrFalse, phone, signInByEmail, waitForScene } = await import(join(root, 'tests/browser/lib/app.mjs'));

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
const size = (file) => statSync(join(app, file)).size;

// The plain page: the same files the app's first screen loads, fetched and decoded by the
// browser alone (the wasm compiled, the fonts loaded, the packed data read), nothing run.
const plainDir = mkdtempSync(join(tmpdir(), 'tavrosk-plain-'));
writeFileSync(join(plainDir, 'plain.html'), `<!doctype html><meta charset="utf-8"><title>plain</title>
<style>@font-face{font-family:P;src:url(content/fonts/DejaVuSans.ttf)}@font-face{font-family:P;font-weight:bold;src:url(content/fonts/DejaVuSans-Bold.ttf)}</style>
<script>
Promise.all([
  fetch('tavrosk.wasm').then(r => r.arrayBuffer()).then(b => WebAssembly.compile(b)),
  fetch('tavrosk.js').then(r => r.text()),
  fetch('tavrosk.data').then(r => r.arrayBuffer()),
  document.fonts.load('48px P'), document.fonts.load('bold 48px P'),
]).then(() => { window.plainDone = performance.now(); });
</script>`);

const school = await startAppSchool({ extra: ['--app', app] });
const browser = await launch();
try {
  // The plain page is served by the same service from the same folder: copy it in for the run.
  const plainFile = join(app, 'bench-plain.html');
  writeFileSync(plainFile, readFileSync(join(plainDir, 'plain.html')));
  const results = { app: [], plain: [], firstDraw: [], signIn: [], bytes: [] };
  for (let i = 0; i < rounds; i++) {
    {
      const context = await browser.newContext(phone);
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      let wire = 0;
      cdp.on('Network.loadingFinished', (e) => { wire += e.encodedDataLength; });
      const start = Date.now();
      await page.goto(school.url);
      const d = await waitForScene(page, 'login_intro', 30000);
      const signIn = Date.now() - start;
      const stats = await page.evaluate(() => window.tavrosk.stats());
      results.firstDraw.push(stats.firstDraw);
      results.signIn.push(signIn);
      results.bytes.push(wire);
      await context.close();
      void d;
    }
    {
      const context = await browser.newContext(phone);
      const page = await context.newPage();
      await page.goto(`${school.url}/bench-plain.html`);
      await page.waitForFunction(() => window.plainDone, null, { timeout: 30000 });
      results.plain.push(await page.evaluate(() => window.plainDone));
      await context.close();
    }
  }

  // Starts to the first frame drawn: with the build kept for offline play and no network,
  // against a returning visit that asks the service (the browser's cache revalidated, no worker).
  const firstDrawOf = async (page) => {
    await waitForScene(page, 'login_intro', 30000);
    return (await page.evaluate(() => window.tavrosk.stats())).firstDraw;
  };
  const offline = await browser.newContext(phone);
  const online = await browser.newContext({ ...phone, serviceWorkers: 'block' });
  const offlinePage = await offline.newPage();
  await offlinePage.goto(school.url);
  await offlinePage.waitForFunction(() => document.documentElement.getAttribute('data-offline') === 'fetched', null,
    { timeout: 60000 });
  const keptBytes = await offlinePage.evaluate(() => navigator.storage.estimate().then((e) => e.usageDetails?.caches || e.usage));
  await offline.setOffline(true);
  const onlinePage = await online.newPage();
  await onlinePage.goto(school.url);
  await waitForScene(onlinePage, 'login_intro', 30000);
  // Also the start of a phone that has not run the app for a while: the browser has stopped
  // the worker, which must start again before it answers.
  const workers = await offline.newCDPSession(offlinePage);
  await workers.send('ServiceWorker.enable');
  const starts = { offline: [], online: [], cold: [] };
  for (let i = 0; i < rounds; i++) {
    await offlinePage.reload();
    starts.offline.push(await firstDrawOf(offlinePage));
    await onlinePage.reload();
    starts.online.push(await firstDrawOf(onlinePage));
    await workers.send('ServiceWorker.stopAllWorkers');
    await offlinePage.reload();
    starts.cold.push(await firstDrawOf(offlinePage));
  }
  await offline.close();
  await online.close();
  const listed = JSON.parse(readFileSync(join(app, 'offline.json'), 'utf8'));
  const listedBytes = Object.values(listed.files).reduce((n, f) => n + f.size, 0);

  // The first visit's sign-in screen, this build against the other one, served alike.
  const firstVisit = { app: [], base: [] };
  if (base) {
    const other = await startAppSchool({ extra: ['--app', base] });
    try {
      for (let i = 0; i < rounds; i++) {
        for (const [kind, url] of [['app', school.url], ['base', other.url]]) {
          const context = await browser.newContext(phone);
          const page = await context.newPage();
          const start = Date.now();
          await page.goto(url);
          await waitForScene(page, 'login_intro', 30000);
          firstVisit[kind].push(Date.now() - start);
          await context.close();
        }
      }
    } finally {
      await other.remove();
    }
  }

  // A game's frames, and a still screen's, in one page.
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(school.url);
  await waitForScene(page, 'login_intro', 30000);
  await page.waitForTimeout(1000);
  const before = (await page.evaluate(() => window.tavrosk.stats())).frames;
  await page.waitForTimeout(3000);
  const still = (await page.evaluate(() => window.tavrosk.stats())).frames - before;
  await signInByEmail(page, 'ana.souza');
  await openTrueOrFalse(page);
  const workBefore = (await page.evaluate(() => window.tavrosk.stats())).work.length;
  await answerTrueOrFalse(page, ['True', 'False', 'True', 'False', 'True'], 400);
  await page.waitForTimeout(1500);
  const work = (await page.evaluate(() => window.tavrosk.stats())).work.slice(workBefore);
  await context.close();

  const gz = size('tavrosk.wasm.gz') + size('tavrosk.js.gz');
  const budget = 1000 / 60;
  const splash = 6000; // the start-up scene's own waits, the same on the desktop
  const report = {
    rounds,
    'navigation to first frame drawn, ms (median)': median(results.firstDraw),
    'navigation to sign-in drawn, ms (median; the splash shows for its own seconds first)': median(results.signIn),
    'the same less the splash\'s own 6 s (a second, then five more before it routes), ms': median(results.signIn) - splash,
    'plain page of the same bytes loaded and decoded, ms (median)': median(results.plain),
    'first frame / plain page': median(results.firstDraw) / median(results.plain),
    'sign-in less the splash / plain page': (median(results.signIn) - splash) / median(results.plain),
    '.wasm + .js gzip, bytes': gz,
    '.wasm + .js raw, bytes': size('tavrosk.wasm') + size('tavrosk.js'),
    'bytes on the wire up to the sign-in screen (median)': median(results.bytes),
    'game frames measured': work.length,
    'game frame work, ms (median, p95, max)': [median(work), pct(work, 0.95), Math.max(...work)],
    'game frame work p95 / 60 Hz frame': pct(work, 0.95) / budget,
    'animation frames in 3 s of a still screen': still,
    'offline start to first frame, ms (median)': median(starts.offline),
    'online start to first frame, ms (median; a returning visit, no worker)': median(starts.online),
    'offline start / online start': median(starts.offline) / median(starts.online),
    'offline start with the worker stopped before it, ms (median)': median(starts.cold),
    'offline start, the worker stopped / online start': median(starts.cold) / median(starts.online),
    'kept for offline play, bytes (the list; Cache Storage as the browser counts it)': [listedBytes, keptBytes],
  };
  if (base) {
    report['first visit to the sign-in screen, ms (median): this build, the other'] = [median(firstVisit.app), median(firstVisit.base)];
    report['first visit: this build / the other'] = median(firstVisit.app) / median(firstVisit.base);
  }
  console.log(JSON.stringify(report, null, 2));
  rmSync(plainFile);
} finally {
  await browser.close();
  await school.remove();
  rmSync(plainDir, { recursive: true, force: true });
}
