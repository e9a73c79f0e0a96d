#!/bin/sh
# Installs what the real-browser tests need: Debian's chromium and Node.js with npm, then the
# pinned npm packages of tests/browser. Idempotent: skips what is present.
set -eu
cd "$(dirname "$0")/.."
missing=""
command -v chromium >/dev/null 2>&1 || [ -n "${TAVROSK_CHROMIUM:-}" ] || missing="$missing chromium"
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
    echo "installing:$missing" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    $sudo apt-get install -y --no-install-recommends $missing >&2 \
        || { $sudo apt-get update >&2 && $sudo apt-get install -y --no-install-recommends $missing >&2; }
fi
# The lock file pins every package; Playwright's own browser download is never used.
if ! cmp -s tests/browser/package-lock.json tests/browser/node_modules/.installed-lock.json 2>/dev/null; then
    (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2 \
        && cp package-lock.json node_modules/.installed-lock.json)
fi
