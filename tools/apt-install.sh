#!/bin/sh
# Installs those of the Debian packages named that are missing; quiet when none is.
#   tools/apt-install.sh PACKAGE...
# Uses sudo when not run as root; refreshes the package lists only when an install fails.
set -eu
missing=""
for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0
echo "installing:$missing" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing >&2 \
    || { $sudo apt-get update >&2 && $sudo apt-get install -y --no-install-recommends $missing >&2; }
