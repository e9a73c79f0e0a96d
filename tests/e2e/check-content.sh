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
    'loads scene "login_intro", which the build list lacks'; do
    grep -qF -- "$want" <<<"$out" || { echo "missing: $want" >&2; exit 1; }
done
