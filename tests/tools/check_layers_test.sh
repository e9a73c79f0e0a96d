#!/bin/bash
# The layer check on copies of src/: the tree as it is passes, and each planted include that
# reaches up, across to a sibling, or to a backend the main does not name fails with its line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

copy() {
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
}

copy
if ! out=$("$root/tools/check-layers.sh" "$work/src"); then
    echo "FAIL: the tree as it is does not pass:"
    echo "$out"
    failures=$((failures + 1))
fi

# file the include is planted in | the include | what the check must say
cases=(
    "games/game_feedback.h|app/app_registry.h|from app, which games does not name"
    "games/quiz_games.cpp|checkpoints/stage.h|from checkpoints, which games does not name"
    "activity/steps.h|games/game_feedback.h|from games, which activity does not name"
    "core/data_model.h|activity/steps.h|from activity, which core does not name"
    "platform/io/http.h|platform/engine/engine.h|from platform/engine, which platform/io does not name"
    "platform/engine/engine.h|core/settings.h|from core, which platform/engine does not name"
    "platform/v4l2/v4l2_cameras.h|platform/scene/object.h|from platform/scene, which platform/v4l2 does not name"
    "app/main_web.cpp|platform/sdl/sdl_backends.h|from platform/sdl, which app/main_web.cpp does not name"
    "app/app_registry.cpp|platform/sdl/sdl_backends.h|from platform/sdl, which app does not name"
)
for case in "${cases[@]}"; do
    IFS='|' read -r file include expected <<<"$case"
    copy
    printf '#include "%s"\n' "$include" >>"$work/src/$file"
    if out=$("$root/tools/check-layers.sh" "$work/src"); then
        echo "FAIL: $include planted in $file passes"
        failures=$((failures + 1))
    elif [[ $out != *"src/$file includes $include, $expected"* ]]; then
        echo "FAIL: $include planted in $file: expected \"$expected\", got:"
        echo "$out"
        failures=$((failures + 1))
    fi
done

# A line that names a layer listed after it would let two layers include each other.
copy
sed -i 's|^platform/io: platform/base$|platform/io: platform/base platform/engine|' "$work/src/layers.txt"
if out=$("$root/tools/check-layers.sh" "$work/src") || [[ $out != *"platform/io names platform/engine"* ]]; then
    echo "FAIL: a line naming a later layer: $out"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "layer check: every case holds"
exit $((failures > 0))
