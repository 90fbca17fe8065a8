#!/usr/bin/env bash
# Journey: the real program started on a folder holding one exposure
# bracket of small DNGs; Select All, the command palette's "Merge to HDR…" opens the merge sheet, and Return
# merges the three photos into IMG_0001-HDR.dng beside them. The sheet
# shows each frame's exposure beside its name. The catalog then holds the
# merged photo, its starting recipe and the stack it covers, the result
# keeps the frames' focal length, and the originals are unchanged. Under
# Xvfb it saves screenshots of the menu, the sheet and the library after
# the merge.
# Usage: merge_bracket_to_hdr.sh <zelto> <zelto_bracket_dngs> <artefacts-folder>
set -euo pipefail
zelto=$1 bracket=$2 artefacts=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_needs_tesseract
journey_under_xvfb "$0" "$@"
journey_home
"$bracket" "$home/card" 320 240 0.004 0.016 0.064
(cd "$home/card" && sha256sum ./*.dng > "$home/sums")
journey_start_on "$zelto" 3
journey_needs_xdotool
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
query() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }

journey_window 'Zelto' || journey_fail "the library window never appeared"
journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the library window never settled"
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
journey_act xdotool key ctrl+k || journey_fail "Ctrl+K opened no command palette"
xdotool type --delay 40 "Merge to HDR"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the palette never settled"
# The sheet reads the three files' metadata, then shows.
journey_act xdotool key Return || journey_fail "the merge sheet did not open"
# Each frame's row, as read off the screen: its name, then its exposure
# (the reading may drop the small "s" after a shutter time).
row() { printf '%s 1/%s( s)? f/8\\.0 ISO 100' "$1" "$2"; }
rows="$(row IMG_0001.dng 250).*$(row IMG_0002.dng 62).*$(row IMG_0003.dng 16)"
journey_window_says root "$rows" "$artefacts/journey-merge-1-sheet.png" ||
  journey_fail "the sheet does not show each frame's exposure (it reads: $(journey_read_text "$artefacts/journey-merge-1-sheet.png"))"
xdotool key Return
result="$home/card/IMG_0001-HDR.dng"
merged() { [ -f "$result" ] && [ "$(query "SELECT count(*) FROM stack")" -ge 1 ]; }
journey_wait_for merged || kill -0 "$pid" 2>/dev/null || journey_fail "zelto ended during the merge"
[ -f "$result" ] || journey_fail "no merged DNG was written"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the window never settled after the merge"
import -window root "$artefacts/journey-merge-2-merged.png"
# Photo, the fourth menu of the bar: its Merge submenu shows the merge entries.
journey_act xdotool mousemove --window "$window" 130 12 click 1 || journey_fail "the Photo menu did not open"
# Its Merge item opens the submenu.
journey_act xdotool mousemove --window "$window" 140 253 || journey_fail "the Merge submenu did not open"
import -window root "$artefacts/journey-merge-3-photo-menu.png"
xdotool key Escape
merged=$(query "SELECT image.id FROM image JOIN file ON file.id = image.fileID WHERE file.fileName = 'IMG_0001-HDR.dng'")
[ -n "$merged" ] || journey_fail "the merged photo is not in the catalog"
[ "$(query "SELECT count(*) FROM image")" -eq 4 ] || journey_fail "the catalog does not hold the three shots and the result"
[ "$(query "SELECT coverImageID || ' ' || size FROM stack")" = "$merged 4" ] || journey_fail "the result does not cover a stack of four"
query "SELECT recipeJSON FROM version WHERE imageID = $merged" | grep -q '"exposure"' || journey_fail "the result has no starting recipe"
[ "$(exiftool -s -s -s -Software "$result")" = "Zelto DuzadAvo" ] || journey_fail "the result is not the merge's DNG"
focal=$(exiftool -s -s -s -FocalLength "$result")
[ "$focal" = "22.0 mm" ] || journey_fail "the result's focal length is \"$focal\", the frames' 22.0 mm"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: three bracketed photos merged to HDR"
