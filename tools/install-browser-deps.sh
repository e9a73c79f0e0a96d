#!/bin/sh
# Installs what the real-browser tests need: Debian's chromium and Node.js with npm, then the
# pinned npm packages of tests/browser. Idempotent: skips what is present.
set -eu
cd "$(dirname "$0")/.."
# By command, not by package: Node.js may come from elsewhere with npm inside it, and chromium
# from TAVROSK_CHROMIUM.
missing=""
command -v chromium >/dev/null 2>&1 || [ -n "${TAVROSK_CHROMIUM:-}" ] || missing="$missing chromium"
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
# shellcheck disable=SC2086
[ -z "$missing" ] || tools/install-deps.sh --only $missing
# The lock file pins every package; Playwright's own browser download is never used.
if ! cmp -s tests/browser/package-lock.json tests/browser/node_modules/.installed-lock.json 2>/dev/null; then
    (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2 \
        && cp package-lock.json node_modules/.installed-lock.json)
fi
