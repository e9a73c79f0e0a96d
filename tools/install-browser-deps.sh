#!/bin/sh
# Installs what the real-browser tests need: Debian's chromium, Node.js with npm (unless a node
# is there already), and the pinned driver (playwright-core) in tests/browser.
# Idempotent: skips what is present, and npm runs only when the lock file changed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
packages="chromium"
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
if [ -n "$missing" ]; then
    echo "installing:$missing" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    $sudo apt-get install -y --no-install-recommends $missing >&2 \
        || { $sudo apt-get update >&2 && $sudo apt-get install -y --no-install-recommends $missing >&2; }
fi
cd "$root/tests/browser"
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp.source" 2>/dev/null; then
    npm ci --no-audit --no-fund >&2
    cp package-lock.json "$stamp.source"
fi
