#!/bin/sh
# Installs what the real-browser tests need: Debian's chromium, Node.js with npm (unless a node
# is there already), and the pinned driver (playwright-core) in tests/browser.
# Idempotent: skips what is present, and npm runs only when the lock file changed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
packages="chromium"
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
# shellcheck disable=SC2086
"$root/tools/apt-install.sh" $packages
cd "$root/tests/browser"
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp.source" 2>/dev/null; then
    npm ci --no-audit --no-fund >&2
    cp package-lock.json "$stamp.source"
fi
