// Starts the machine's chromium (on PATH, or TAVROSK_CHROMIUM) headless through Playwright; no
// browser download of its own.
import { chromium } from "playwright-core";
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";

export function findChromium() {
  const candidates = process.env.TAVROSK_CHROMIUM
    ? [process.env.TAVROSK_CHROMIUM]
    : (process.env.PATH || "").split(delimiter).flatMap((dir) =>
        ["chromium", "chromium-browser", "google-chrome"].map((name) => join(dir, name)));
  for (const path of candidates) {
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      // next
    }
  }
  return null;
}

// A browser with a new empty profile: Playwright gives each launch a fresh --user-data-dir of its
// own (and refuses one passed in), removed on close. Throws when no chromium is found. args adds
// flags (a test camera, say).
export async function launch({ args: extra = [] } = {}) {
  const executablePath = findChromium();
  if (!executablePath) {
    throw new Error("no chromium on PATH (or set TAVROSK_CHROMIUM); tools/install-browser-deps.sh installs it");
  }
  // The background services would try the network, which a test machine may not have.
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
  ];
  return chromium.launch({ executablePath, args: [...args, ...extra], headless: true });
}
