#!/usr/bin/env bash
# Journey: the real program started on a folder holding one exposure
# bracket of small DNGs; Select All, the command palette's "Merge to HDR…" opens the merge sheet, and Return
# merges the three photos into IMG_0001-HDR.dng beside them. The catalog
# then holds the merged photo, its starting recipe and the stack it covers,
# and the originals are unchanged. Under Xvfb it saves screenshots of the
# menu, the sheet and the library after the merge.
# Usage: merge_bracket_to_hdr.sh <zelto> <zelto_bracket_dngs> <artefacts-folder>
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 bracket=$2 artefacts=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
"$bracket" "$home/card" 320 240 0.004 0.016 0.064
(cd "$home/card" && sha256sum ./*.dng > "$home/sums")
journey_start_on "$zelto" 3
sleep 3
journey_needs_xdotool
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
query() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }

window=$(xdotool search --sync --onlyvisible --name 'Zelto' | head -1)
xdotool mousemove --window "$window" 300 300 click 1
sleep 0.5
xdotool key ctrl+a
sleep 0.5
xdotool key ctrl+k
sleep 0.8
xdotool type --delay 40 "Merge to HDR"
sleep 0.5
xdotool key Return
sleep 1.5  # the sheet reads the three files' metadata, then shows
import -window root "$artefacts/journey-merge-1-sheet.png"
xdotool key Return
result="$home/card/IMG_0001-HDR.dng"
merged() { [ -f "$result" ] && [ "$(query "SELECT count(*) FROM stack")" -ge 1 ]; }
journey_wait_for merged || kill -0 "$pid" 2>/dev/null || journey_fail "zelto ended during the merge"
[ -f "$result" ] || journey_fail "no merged DNG was written"
sleep 2
import -window root "$artefacts/journey-merge-2-merged.png"
# Photo, the fourth menu of the bar: its Merge submenu shows the merge entries.
xdotool mousemove --window "$window" 130 12 click 1
sleep 0.8
xdotool mousemove --window "$window" 140 253  # its Merge item opens the submenu
sleep 0.8
import -window root "$artefacts/journey-merge-3-photo-menu.png"
xdotool key Escape
merged=$(query "SELECT image.id FROM image JOIN file ON file.id = image.fileID WHERE file.fileName = 'IMG_0001-HDR.dng'")
[ -n "$merged" ] || journey_fail "the merged photo is not in the catalog"
[ "$(query "SELECT count(*) FROM image")" -eq 4 ] || journey_fail "the catalog does not hold the three shots and the result"
[ "$(query "SELECT coverImageID || ' ' || size FROM stack")" = "$merged 4" ] || journey_fail "the result does not cover a stack of four"
query "SELECT recipeJSON FROM version WHERE imageID = $merged" | grep -q '"exposure"' || journey_fail "the result has no starting recipe"
[ "$(exiftool -s -s -s -Software "$result")" = "Zelto DuzadAvo" ] || journey_fail "the result is not the merge's DNG"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: three bracketed photos merged to HDR"
