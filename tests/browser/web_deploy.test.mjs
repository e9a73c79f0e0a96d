// The browser build behind nginx over HTTPS, as deploy/ runs it for a school: the page is a
// secure origin (camera, lasting storage), and its requests reach the instances behind nginx.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { launch } from './lib/browser.mjs';
import { phone, signInByEmail, waitForScene } from './lib/app.mjs';
import { schoolBinary } from './lib/school.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

async function startNetwork(db) {
  const child = spawn(join(root, 'deploy', 'run-local.sh'), [schoolBinary(), db, '2'], {
    env: { ...process.env, TAVROSK_WEB_APP: process.env.TAVROSK_WEB_APP, TAVROSK_TLS: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let err = '';
  child.stderr.on('data', (c) => { err += c; });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    // The script bounds each start itself (a minute); this bound is only for a hang.
    const timer = setTimeout(() => reject(new Error(`nginx did not start:\n${out}${err}`)), 180000);
    child.stdout.on('data', (c) => {
      out += c;
      const m = out.match(/^listening on 127\.0\.0\.1:(\d+)$/m);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`run-local.sh exited (${code}):\n${err}`)); });
  });
  return {
    url: `https://127.0.0.1:${port}`,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

test('behind nginx over HTTPS the page is a secure origin and signs a student in', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavrosk-deploy-'));
  const db = `sqlite:${join(dir, 'school.db')}`;
  execFileSync(schoolBinary(), ['seed-demo', '--db', db], { stdio: 'ignore' });
  const network = await startNetwork(db);
  const browser = await launch();
  try {
    // The certificate is made on the spot, so no authority vouches for it.
    const context = await browser.newContext({ ...phone, ignoreHTTPSErrors: true });
    const page = await context.newPage();
    const reply = await page.goto(network.url);
    assert.equal(reply.status(), 200);
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    const wasm = await page.evaluate(async () => {
      const r = await fetch('tavrosk.wasm');
      return [r.headers.get('content-type'), r.headers.get('etag') !== null];
    });
    assert.deepEqual(wasm, ['application/wasm', true]);
    await waitForScene(page, 'login_intro');
    await signInByEmail(page, 'ana.souza');
    await context.close();
  } finally {
    await browser.close();
    await network.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
