#!/bin/sh
# Builds the browser app from the same sources as the desktop one, into build/web/ (or OUT):
#   index.html, store.js, offline.js, sw.js, manifest.webmanifest, icons   the page (our own)
#   tavrosk.js, tavrosk.wasm                  the app on the web backends
#   tavrosk.data                              scenes, prefabs, lessons and the build list, packed
#   content/{pictures,sounds,fonts}/          fetched by the page as they are drawn or played
#   offline.json                              every file the service worker keeps, with its hash
# Every file that compresses gets a .gz beside it, for the service to send as it is.
#
#   tools/build-web.sh [OUT]   objects in OUT-obj; TAVROSK_WEB_JOBS=N caps the compile jobs (default 6)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/web}
mkdir -p "$out"
out=$(cd "$out" && pwd)
obj=$out-obj
cores=$(nproc 2>/dev/null || echo 2)
jobs=${TAVROSK_WEB_JOBS:-$(( cores < 6 ? cores : 6 ))}

"$root/tools/install-web-deps.sh"
# emscripten's JavaScript tools need the Node modules Debian installs with it (acorn), which a
# node that is not Debian's own does not look for.
NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_PATH
# Its cache of system libraries is the package's when we may write there, else our own.
if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
    EM_CACHE=$root/build/emscripten-cache
    export EM_CACHE
fi
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"

# The packed part of the content, and the list of every content file so the app knows the
# pictures and sounds it does not hold itself.
pack=$obj/pack
rm -rf "$pack"
mkdir -p "$pack"
(cd "$root/content" && cp -R build-list.txt scenes prefabs lessons "$pack"/ \
    && find . -type f ! -name '*.md' | sed 's|^\./||' | LC_ALL=C sort > "$pack/files.txt")

# shellcheck disable=SC2086
emcmake cmake -S "$root" -B "$obj" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVROSK_WERROR=ON \
    -DTAVROSK_WEB_PACK="$pack" $launcher >"$obj.configure.log" 2>&1 \
    || { cat "$obj.configure.log" >&2; exit 1; }
ninja -C "$obj" -j "$jobs" tavrosk

mkdir -p "$out/content"
page=$root/src/platform/web/page
cp "$page/index.html" "$page/store.js" "$page/offline.js" "$page/sw.js" "$page/manifest.webmanifest" "$out/"
cp "$obj/src/tavrosk.js" "$obj/src/tavrosk.wasm" "$obj/src/tavrosk.data" "$out/"
for d in pictures sounds fonts; do
    rm -rf "${out:?}/content/$d"
    cp -R "$root/content/$d" "$out/content/$d"
done
find "$out/content" -name '*.md' -delete
python3 "$root/tools/make-web-icons.py" "$out"
# What the service worker keeps for offline play, each file under the hash of its content, so a
# new build fetches only the files that changed; the worker and this list are asked of the
# service each time.
rm -f "$out/offline.json" "$out"/*.gz
python3 "$root/tools/web-offline-list.py" "$out"
# Compressed copies, made once here rather than on every request; pictures and sounds are
# compressed already.
find "$out" -type f \( -name '*.html' -o -name '*.js' -o -name '*.wasm' -o -name '*.data' \
    -o -name '*.webmanifest' -o -name '*.ttf' -o -name '*.json' \) | while read -r f; do
    gzip -9 -n -k -f "$f"
done
echo "web build in $out"
