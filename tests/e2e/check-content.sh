#!/bin/bash
# The content check passes on the app's content and names every problem of a broken one.
set -u
. "$(dirname "$0")/../../tools/clean-environment.sh"
app=$1
broken=$(dirname "$0")/broken-content
"$app" --check-content || { echo "the app's own content fails the check" >&2; exit 1; }
out=$("$app" --check-content --content "$broken")
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "expected exit 1 on broken content, got $rc" >&2; exit 1; }
for want in \
    'scene "first", object "Canvas/Go": button.on_click[0]: intro has no operation "gotoNowhere"' \
    'scene "first", object "Splash": intro.Functions (FunctionsClass): no object at path "Missing/Services"' \
    'scene "first", object "Odd": unknown behaviour class "NoSuchScreen"' \
    'scene "first", object "Canvas/Apple": picture: no file "pictures/no_such_apple.png" in the content folder' \
    'scene "first", object "Canvas/Voice": sound: no file "sounds/words/no_such_word.ogg" in the content folder' \
    'scene "second": cannot read' \
    'loads scene "login_intro", which the build list lacks' \
    'build list: the back key of scene "second" leads to "nowhere", which the build list lacks'; do
    grep -qF -- "$want" <<<"$out" || { echo "missing: $want" >&2; exit 1; }
done

# Broken copies, one mistake a scene: the check names the scene and the object, and the driver
# opening the scene either exits with that error or plays the scene without the broken part;
# neither is ever ended by a signal.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/content
cp -r "$broken" "$copy"
# Objects tens of thousands of levels deep: no small file holds them, so the copy gets them here.
python3 -c '
n = 50000
print("{\"objects\": [" + "{\"name\": \"Deeper\", \"children\": [" * n + "]}" * n + "]}")' \
    >"$copy/scenes/objects_very_deep.json"
echo "$(grep -c '^[0-9]' "$copy/build-list.txt") objects_very_deep" >>"$copy/build-list.txt"
out=$("$app" --check-content --content "$copy")
rc=$?
[ "$rc" -eq 1 ] || { echo "expected exit 1 on the broken copy, got $rc" >&2; exit 1; }
# scene | the driver: "fails" (exit 2 naming the problem) or "opens" | what the check says
while IFS='|' read -r scene driver want; do
    grep -qF -- "$want" <<<"$out" || { echo "$scene: the check lacks: $want" >&2; exit 1; }
    "$app" --headless --content "$copy" --scene "$scene" --data-dir "$work/data" >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -lt 128 ] || { echo "$scene: the driver was killed by signal $((rc - 128))" >&2; cat "$work/err" >&2; exit 1; }
    case $driver in
        fails) [ "$rc" -eq 2 ] && grep -qF -- "$want" "$work/err" \
            || { echo "$scene: expected exit 2 naming the problem, got $rc:" >&2; cat "$work/err" >&2; exit 1; } ;;
        opens) [ "$rc" -eq 0 ] && grep -qxF "scene: $scene" "$work/out" \
            || { echo "$scene: expected the scene to open, got $rc:" >&2; cat "$work/out" "$work/err" >&2; exit 1; } ;;
    esac
done <<'CASES'
prefab_self|fails|scene "prefab_self", object "Canvas/Nest/Nest": prefab "prefabs/nest.json" includes itself (prefabs/nest.json -> prefabs/nest.json)
prefab_ring|fails|scene "prefab_ring", object "Canvas/RingA/RingB/Back": prefab "prefabs/ring_a.json" includes itself (prefabs/ring_a.json -> prefabs/ring_b.json -> prefabs/ring_a.json)
objects_deep|fails|scene "objects_deep", object "Step1/Step2/Step3/Step4/Step5/Step6/Step7/Step8/Step9/Step10/Step11/Step12/Step13/Step14/Step15/Step16/Step17/Step18/Step19/Step20/Step21/Step22/Step23/Step24/Step25/Step26/Step27/Step28/Step29/Step30/Step31/Step32/Step33/Step34/Step35/Step36/Step37/Step38/Step39/Step40/Step41/Step42/Step43/Step44/Step45/Step46/Step47/Step48/Step49/Step50/Step51/Step52/Step53/Step54/Step55/Step56/Step57/Step58/Step59/Step60/Step61/Step62/Step63/Step64": objects nest deeper than 64 levels
json_deep|fails|scene "json_deep", object "Canvas/Shelf": the file nests deeper than 256 levels of lists and objects
objects_very_deep|fails|scene "objects_very_deep", object "Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper/Deeper
bad_pictures|opens|scene "bad_pictures", object "Canvas/NotPng": picture: "pictures/not_a_png.png" is not a PNG
bad_pictures|opens|scene "bad_pictures", object "Canvas/Truncated": picture: "pictures/truncated.png" does not decode (truncated or damaged)
bad_pictures|opens|scene "bad_pictures", object "Canvas/Empty": picture: "pictures/empty.png" is empty
bad_sounds|opens|scene "bad_sounds", object "NotOgg": sound: "sounds/not_ogg.ogg" is not an Ogg file
bad_sounds|opens|scene "bad_sounds", object "Hush": sound: "sounds/almost_silent.ogg" is almost silent (its loudest sample is 0.000
bad_sounds|opens|scene "bad_sounds", object "NotVorbis": sound: "sounds/not_vorbis.ogg" is an Ogg file without Vorbis sound
bad_sounds|opens|scene "bad_sounds", object "Empty": sound: "sounds/empty.ogg" is empty
bad_sounds|opens|scene "bad_sounds", object "Item": DragAndDropItem.audioClip: "sounds/not_vorbis.ogg" is an Ogg file without Vorbis sound
bad_sounds|opens|scene "bad_sounds", object "Lost": DragAndDropItem.audioClip: no file "sounds/no_such_word.ogg" in the content folder
stage_misfit|opens|scene "stage_misfit", object "Stage": checkpoint2quest2: resposta[1] is not on screen 1 (telas[0]), where the row reads it
chooser_misfit|opens|scene "chooser_misfit", object "Screen": checkpoint_menu2: no button calls Click5, which opens the row's stage "checkpoint5quest2"
CASES
