#!/bin/sh
# The engine's layers depend only downward: a file in src/platform/LAYER includes nothing from a
# layer listed after its own. Prints each include that reaches up and fails if there is one.
set -eu
cd "$(dirname "$0")/../src/platform"
layers="base io scene routines behaviours animation ui engine render headless sdl v4l2 web"
rank() {
    i=0
    for l in $layers; do
        [ "$l" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo 99
}
status=0
for layer in $layers; do
    [ -d "$layer" ] || continue
    own=$(rank "$layer")
    for file in "$layer"/*.h "$layer"/*.cpp; do
        [ -f "$file" ] || continue
        for target in $(sed -n 's|^#include "platform/\([a-z_]*\)/.*|\1|p' "$file"); do
            if [ "$(rank "$target")" -gt "$own" ]; then
                echo "src/platform/$file includes from $target, a layer above $layer"
                status=1
            fi
        done
    done
done
# The headless driver, the SDL backends and the web backends are siblings on top; none includes
# another. The cameras of Linux need only the io layer's interface.
if grep -l '#include "platform/sdl/' headless/* 2>/dev/null; then status=1; fi
if grep -l '#include "platform/\(sdl\|headless\|v4l2\)/' web/* 2>/dev/null; then status=1; fi
if grep -l '#include "platform/\(scene\|routines\|behaviours\|animation\|ui\|engine\|render\|headless\|sdl\|web\)/' v4l2/* 2>/dev/null; then
    status=1
fi
exit $status
