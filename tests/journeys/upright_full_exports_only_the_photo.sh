#!/usr/bin/env bash
# Journey: in the editor's Crop tab, More ▸ Auto upright "Full" corrects the
# converging lines of the mast; the crop then keeps to the photo, so the
# exported JPEG shows nothing from outside it: along no stretch of its
# border does a pixel repeat its inward neighbours for 20 pixels (the streak
# an edge pixel stretched into an empty corner leaves). Under Xvfb it
# saves screenshots of the corrected photo in the editor.
# Usage: upright_full_exports_only_the_photo.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults "\"develop.workspace\": \"crop\", \"exportDestination\": \"$home/exports\""
journey_card "$raw" 1
journey_start_on "$zelto" 1
journey_needs_xdotool
journey_edit_screens upright

journey_grid_ready || journey_fail "the grid shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
editor_open() { journey_titled 'IMG_[0-9]+\.CR2 — Zelto'; }
open_editor() { xdotool key --window "$window" d; journey_wait_within 5 editor_open; }
journey_wait_for open_editor || journey_fail "D did not open the editor"
# The decoded RAW file is rendered once the histogram box is filled.
shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
journey_act xdotool mousemove 940 553 click 1 || journey_fail "More did not open"
xdotool mousemove 1123 621 click 1
recipe_until '$.geometry.perspective'
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the corrected photo never settled"
shot 2-full
vertical=$(recipe '$.geometry.perspective.vertical')
horizontal=$(recipe '$.geometry.perspective.horizontal')
crop=$(recipe '$.geometry.crop.width')
echo "upright: vertical ${vertical:-0}, horizontal ${horizontal:-0}, crop width $crop"
awk -v w="$crop" 'BEGIN { exit !(w < 1) }' || journey_fail "the correction left the crop at the full frame ($crop)"

journey_act xdotool key --window "$window" ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
xdotool key --window "$window" Return
exported() { [ -n "$(find "$home/exports" -name '*.jpg' 2>/dev/null | head -1)" ]; }
journey_wait_for exported || journey_fail "nothing was exported"
jpeg=$(find "$home/exports" -name '*.jpg' | head -1)
journey_wait_for test -s "$jpeg" || journey_fail "the export stayed empty"
# The border strips, 21 pixels deep, each read with its border line first.
read -r width height < <(identify -format '%w %h\n' "$jpeg")
strip() { local geometry=$1; shift; convert "$jpeg" -crop "$geometry" +repage "$@" -depth 8 ppm:-; }
streaks() {  # pixels of the border line whose 20 inward neighbours all equal it (within 2 levels)
  python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
w, h, px = int(parts[1]), int(parts[2]), parts[4]
found = 0
for x in range(w):
    line = [px[(y * w + x) * 3:(y * w + x) * 3 + 3] for y in range(h)]
    if all(max(abs(a - b) for a, b in zip(line[0], p)) <= 2 for p in line[1:21]):
        found += 1
print(found, w)'
}
check_border() {  # name, then the strip: the border line first, inward downwards
  local name=$1 found length
  shift
  read -r found length < <(strip "$@" | streaks)
  echo "$name border: $found of $length pixels repeat their neighbours for 20 pixels"
  # A smooth sky may hold a few such pixels; a streak from outside the photo holds runs of them.
  [ "$found" -le $((length / 50)) ] || journey_fail "the $name border of the export repeats its edge for 20 pixels"
}
check_border top "${width}x21+0+0"
check_border bottom "${width}x21+0+$((height - 21))" -flip
check_border left "21x${height}+0+0" -transpose
check_border right "21x${height}+$((width - 21))+0" -transverse
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: Auto upright Full keeps the export inside the photo"
