#!/usr/bin/env bash
# Journey: while the real program runs on a folder of RAW files, one of
# them is renamed in the file system (as in a file manager). Opening that
# photo in Edit says "The original file is missing" over its preview, and
# the catalog marks the file missing at once; exporting it lists the photo
# with the same words, in full, and so does its info panel. Under Xvfb it saves screenshots of both and
# reads their words back with tesseract; the other originals stay as they
# were.
# Usage: missing_original_in_edit_and_export.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_exports_home

journey_start_on "$zelto" "$copies"
journey_needs_xdotool
command -v tesseract >/dev/null || journey_fail "tesseract is needed to read the screen"
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
status_of() { sqlite3 "file:$catalog?mode=ro" "SELECT status FROM file WHERE fileName = '$1'" 2>/dev/null || true; }
# The words in a part of a screenshot, scaled up so that small captions read.
words_in() {
  convert "$1" -crop "$2" +repage -resize 300% -colorspace Gray -negate -normalize "$1.ocr.pnm"
  tesseract "$1.ocr.pnm" - --psm 6 2>/dev/null | tr '\n' ' '
  rm -f "$1.ocr.pnm"
}

journey_grid_ready || journey_fail "the grid shows no photo"
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key Return || journey_fail "Return did not open the loupe"
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "the loupe shows no photo name"
name=$(xwininfo -root -tree | grep -Eo 'IMG_[0-9]+\.CR2 — Zelto' | head -1 | cut -d' ' -f1)
[ -f "$home/card/$name" ] || journey_fail "the loupe names $name, which is not on the card"
[ "$(status_of "$name")" = present ] || journey_fail "$name is not catalogued as present"

# Renamed behind the program's back, as a file manager would.
mv "$home/card/$name" "$home/card/renamed-$name"
xdotool key --window "$window" e
edit_says_missing() {
  import -window root "$artefacts/journey-missing-original-edit.png"
  words_in "$artefacts/journey-missing-original-edit.png" 900x150+0+620 | grep -q "original file is missing"
}
journey_wait_for edit_says_missing ||
  journey_fail "Edit never said the original is missing: $(words_in "$artefacts/journey-missing-original-edit.png" 900x150+0+620)"
words_in "$artefacts/journey-missing-original-edit.png" 900x150+0+620 | grep -q "Failed to decode $name" ||
  journey_fail "Edit does not name $name: $(words_in "$artefacts/journey-missing-original-edit.png" 900x150+0+620)"
marked_missing() { [ "$(status_of "$name")" = missing ]; }
journey_wait_for marked_missing || journey_fail "the catalog still says $name is $(status_of "$name")"

# Back to the grid; the photo stays selected and is exported.
journey_act xdotool key Escape || journey_fail "Escape did not leave Edit"
journey_act xdotool key Escape || true
journey_act xdotool key ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
import -window root "$artefacts/journey-missing-original-export-sheet.png"
xdotool key Return
# The sheet (520 × 640, centred over the window) lists the failures in its
# foot: read there and a margin around, not over the whole screen.
sheet_foot=800x260+200+540
export_says_missing() {
  import -window root "$artefacts/journey-missing-original-export.png"
  words_in "$artefacts/journey-missing-original-export.png" "$sheet_foot" | grep -q "$name: render failed: The original file is missing"
}
journey_wait_for export_says_missing ||
  journey_fail "the export never said $name is missing: $(words_in "$artefacts/journey-missing-original-export.png" "$sheet_foot")"
n=$( (find "$home/exports" -name '*.jpg' 2>/dev/null || true) | wc -l)
[ "$n" -eq 0 ] || journey_fail "$n files were exported for a missing original"

# The info panel of the photo (Info in the toolbar) says so too.
journey_act xdotool mousemove --window "$window" 612 695 click 1 || journey_fail "Close did not close the export sheet"
journey_act xdotool mousemove --window "$window" 578 38 click 1 || journey_fail "Info did not open the info panel"
info_says_missing() {
  import -window root "$artefacts/journey-missing-original-info.png"
  words_in "$artefacts/journey-missing-original-info.png" 500x740+700+50 | grep -q "original file is missing"
}
journey_wait_for info_says_missing ||
  journey_fail "the info panel never said the original is missing: $(words_in "$artefacts/journey-missing-original-info.png" 500x740+700+50)"
journey_stop
mv "$home/card/renamed-$name" "$home/card/$name"
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: Edit and export say $name is missing"
