#!/usr/bin/env bash
# Journey: in the editor's Crop tab, More ▸ Auto upright "Full" corrects the
# converging lines of the mast and the crop keeps to the photo. Clear Crop
# then stores the full frame again, and the settings are copied (Ctrl+Alt+C)
# and pasted in the library (Ctrl+Alt+V) onto the card's other shot, a
# portrait one. Neither photo's export shows anything from outside its
# photo: along no stretch of a border does a pixel repeat its inward
# neighbours for 20 pixels (the streak an edge pixel stretched into an
# empty corner leaves). Under Xvfb it saves screenshots of both photos in
# the editor.
# Usage: upright_full_exports_only_the_photo.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults "\"develop.workspace\": \"crop\", \"exportDestination\": \"$home/exports\""
journey_card "$raw" 2
# The second copy is a portrait shot: its file says the camera was turned.
exiftool -q -overwrite_original -n -Orientation=6 "$home/card/IMG_0002.CR2"
(cd "$home/card" && sha256sum ./*.CR2 > "$home/sums")
journey_start_on "$zelto" 2
journey_needs_xdotool
journey_edit_screens upright
query() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }
photo_id() { query "SELECT id FROM image WHERE fileName = '$1'"; }
recipe_of() { query "SELECT json_extract(recipeJSON, '$2') FROM version WHERE imageID = $1 ORDER BY isDefault DESC LIMIT 1"; }

journey_grid_ready || journey_fail "the grid shows no photo"
journey_focus "$window"
journey_open_editor
# The photo under the cursor is corrected; the other one gets the paste.
first=$(xdotool getwindowname "$window" | grep -o 'IMG_[0-9]*')
second=IMG_0001; [ "$first" != IMG_0001 ] || second=IMG_0002
source_id=$(photo_id "$first.CR2") target_id=$(photo_id "$second.CR2")
# The decoded RAW file is rendered once the histogram box is filled.
shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
# More opens the perspective tools below it; Full is clicked once its
# button is drawn in its place (the screen may change before the click on
# More is taken, as the editor draws the photo again).
full=70x18+1088+612
empty=$(journey_shot root "$full") || journey_fail "no screenshot of the place of Full"
xdotool mousemove 940 553 click 1
journey_wait_for journey_region_changed root "$full" "$empty" || journey_fail "More did not show the Full button"
journey_wait_for journey_still root "$full" || journey_fail "the Full button never settled"
rm -f "$empty"
corrected() { [ -n "$(recipe_of "$source_id" '$.geometry.perspective')" ]; }
# A click on Full that was taken shows below the buttons: the lines are
# analysed, then what was applied. One that was not is made again.
below=270x40+912+642
taken() { corrected || journey_region_changed root "$below" "$unclicked" 400; }
click_full() {
  unclicked=$(journey_shot root "$below") || return 1
  xdotool mousemove 1123 621 click 1
  journey_wait_within 10 taken
}
journey_wait_for click_full || journey_fail "a click on Full was never taken"
journey_wait_for corrected || journey_fail "the catalog's recipe of $first never held a perspective"
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the corrected photo never settled"
shot 2-full
vertical=$(recipe_of "$source_id" '$.geometry.perspective.vertical')
horizontal=$(recipe_of "$source_id" '$.geometry.perspective.horizontal')
crop=$(recipe_of "$source_id" '$.geometry.crop.width')
echo "upright: vertical ${vertical:-0}, horizontal ${horizontal:-0}, crop width $crop"
awk -v w="$crop" 'BEGIN { exit !(w < 1) }' || journey_fail "the correction left the crop at the full frame ($crop)"
# Clear Crop stores the full frame again; the corrected photo's empty
# corners must still show nowhere, on screen, in its export or in the
# exports of the photos its settings are pasted onto.
xdotool mousemove 951 477 click 1
uncropped() { awk -v w="$(recipe_of "$source_id" '$.geometry.crop.width')" 'BEGIN { exit !(w == 1) }'; }
journey_wait_for uncropped || journey_fail "Clear Crop left the crop width at $(recipe_of "$source_id" '$.geometry.crop.width')"
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the uncropped photo never settled"
shot 3-cleared

# The bounding box of the photo in the viewport of screenshot STEP (its
# ground is #2E2E2E) is taller than wide, and its right half is brighter.
turned_clockwise() {
  local viewport=871x618+14+71 box halves  # above the status line
  box=$(convert "$artefacts/journey-upright-$1.png" -crop $viewport +repage -fuzz 2% -fill '#FF00FF' -opaque '#2E2E2E' \
    -fill white +opaque '#FF00FF' -fill black -opaque '#FF00FF' -format '%@' info:)
  halves=$(convert "$artefacts/journey-upright-$1.png" -crop $viewport +repage -crop "$box" +repage -colorspace gray \
    -resize '2x1!' -format '%[fx:p{0,0}] %[fx:p{1,0}]' info:)
  echo "$1: the photo fills $box of the viewport; its left and right halves' brightness: $halves"
  awk -v box="$box" -v halves="$halves" 'BEGIN {
    split(box, b, /[x+]/); split(halves, m, " ")
    exit !(b[2] > 1.3 * b[1] && m[2] > 1.6 * m[1])
  }'
}

# Ctrl+Shift+E and Return export the open photo; the file it makes is checked.
export_open_photo() {
  local name=$1 jpeg
  journey_act xdotool key --window "$window" ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
  xdotool key --window "$window" Return
  exported() { [ -n "$(find "$home/exports" -name "$name*.jpg" 2>/dev/null | head -1)" ]; }
  journey_wait_for exported || journey_fail "$name was not exported"
  jpeg=$(find "$home/exports" -name "$name*.jpg" | head -1)
  journey_wait_for test -s "$jpeg" || journey_fail "the export of $name stayed empty"
  journey_export_keeps_to_the_photo "$jpeg"
  journey_act journey_close_export_sheet || journey_fail "Close did not close the export sheet"
}
export_open_photo "$first"

# Copy every setting, go back to the grid, paste onto the other shot.
journey_copy_settings_to_next_photo
wanted=$(recipe_of "$source_id" '$.geometry')
pasted() { [ "$(recipe_of "$target_id" '$.geometry')" = "$wanted" ]; }
paste() { xdotool key --window "$window" ctrl+alt+v; journey_wait_within 5 pasted; }
journey_wait_for paste || journey_fail "the paste did not give photo $target_id the geometry $wanted"
echo "pasted onto $second: $wanted"
second_open() { journey_titled "$second\\.CR2 — Zelto"; }
open_second() { xdotool key --window "$window" d; journey_wait_within 5 second_open; }
journey_wait_for open_second || journey_fail "D did not open $second in the editor"
shot_until 4-pasted "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the pasted photo never settled"
shot 4-pasted
# Its first settled frame shows it as its file says, turned a quarter
# clockwise (the sky, brighter than the trees, on the right) and in
# proportion: not the other shot's picture squeezed into its frame.
turned_clockwise 4-pasted || journey_fail "$second was not shown turned upright in its editor's first frame"
export_open_photo "$second"
shot 5-pasted-exported
journey_stop
journey_card_unchanged
echo "journey passed: Auto upright Full, in the editor and pasted, keeps the exports inside the photo"
