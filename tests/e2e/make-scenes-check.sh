#!/bin/bash
# tools/make-scenes.py --check names what disagrees with the lessons: a scene, or a table the app
# or the service compiles (a row typed into it by hand), or both when a lesson's row changed.
# (content.scenes_match_lessons runs it on the tree itself.)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of what the script reads and writes, so the mistakes below stay in the copy.
mkdir -p "$work/tree/src/checkpoints" "$work/tree/src/camera" "$work/tree/protocol"
cp -r "$root/tools" "$root/content" "$work/tree/"
cp "$root"/src/checkpoints/*.inc "$work/tree/src/checkpoints/"
cp "$root"/src/camera/*.inc "$work/tree/src/camera/"
cp "$root"/protocol/*.inc "$work/tree/protocol/"
check() { python3 "$work/tree/tools/make-scenes.py" --check 2>&1; }
# mistake (a sed script) @ file it is made in @ what the check must name
while IFS='@' read -r edit file want; do
    cp "$work/tree/$file" "$work/saved"
    sed -i "$edit" "$work/tree/$file"
    out=$(check)
    rc=$?
    cp "$work/saved" "$work/tree/$file"
    [ "$rc" -eq 1 ] || { echo "$file ($edit): expected exit 1, got $rc: $out" >&2; exit 1; }
    grep -qF -- "$want" <<<"$out" || { echo "$file ($edit): the check lacks \"$want\": $out" >&2; exit 1; }
done <<'CASES'
s/Right::Cover,/Right::Reveal,/@src/checkpoints/stage_rows.inc@src/checkpoints/stage_rows.inc
s/, "checkpoint5quest2" }/ }/@src/checkpoints/world_rows.inc@src/checkpoints/world_rows.inc
s/true, true, true/true, false, true/@src/camera/lesson_rows.inc@src/camera/lesson_rows.inc
s/"Opostos"/"Contrários"/@protocol/course_activities.inc@protocol/course_activities.inc
s/^checkpoint3 | 1 | C | cover/checkpoint3 | 1 | C | reveal/@content/lessons/checkpoint_stages.txt@checkpoint3, src/checkpoints/stage_rows.inc
CASES
out=$(check) || { echo "the copy, restored, fails the check: $out" >&2; exit 1; }
