// Starts Debian's chromium for the real-browser tests: headless, with nothing of its own
// reaching the network, and a fresh profile each time.
import { chromium } from 'playwright-core';
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

// The chromium binary: TAVROSK_CHROMIUM, else the first on PATH.
export function chromiumPath() {
  const candidates = [];
  if (process.env.TAVROSK_CHROMIUM) candidates.push(process.env.TAVROSK_CHROMIUM);
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (!dir) continue;
    for (const name of ['chromium', 'chromium-browser']) candidates.push(join(dir, name));
  }
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium found: install it (tools/install-browser-deps.sh) or set TAVROSK_CHROMIUM');
}

export const chromiumFlags = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A browser on a fresh profile: playwright gives each launch a new --user-data-dir of its own
// (it refuses one passed in) and removes it on close.
export async function launch(options = {}) {
  const args = [...chromiumFlags, ...(options.args || [])];
  // Root (CI, containers) cannot use chromium's sandbox.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    timeout: options.timeout ?? 60000,
  });
  return browser;
}
