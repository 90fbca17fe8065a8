#!/usr/bin/env bash
# Journey: in the real program, Import Folder… (Ctrl+Shift+I) opens the
# program's folder picker. Its path field (Ctrl+L) refuses a typed file with
# the reason, and opens "~/Pictures/2026-07 Sintra" typed, which Return
# imports. Opened again and sent to a folder outside the home, its
# "Pictures" place opens the Pictures folder, where a double-click opens "2026-08 Porto", which Return
# imports. The catalog ends with the card's photo and one from each folder.
# Needs Xvfb, xdotool, ImageMagick and tesseract; without them it only
# checks that the program starts and catalogues the card.
# Usage: folder_picker_reaches_a_folder.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 1
pictures=$home/Pictures
mkdir -p "$pictures/2026-07 Sintra" "$pictures/2026-08 Porto"
# Each folder's photo differs from the card's in a trailing byte: no duplicate.
{ cat "$raw"; printf 'S'; } >"$pictures/2026-07 Sintra/IMG_0701.CR2"
{ cat "$raw"; printf 'P'; } >"$pictures/2026-08 Porto/IMG_0801.CR2"
echo "notes" >"$pictures/notes.txt"
# A folder outside the home whose folders no other view names.
elsewhere=$(mktemp -d --suffix=-Elsewhere)
mkdir "$elsewhere/Azulejo Tiles" "$elsewhere/Belem Tower"
journey_start_on "$zelto" 1
trap 'journey_stop; rm -rf "$home" "$elsewhere"' EXIT
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! command -v tesseract >/dev/null; then
  echo "journey passed (no display or OCR: start only)"
  exit 0
fi
journey_grid_ready || journey_fail "the grid shows no photo"
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
library=$window
shot=$artefacts/journey-folder-picker

# The picker stands centred in the window, 640 × 500 where it fits; its
# places and its folders are rows 26 pixels apart, the first ones this far
# below its top edge (OCR misreads a row's small words on a busy machine).
picker_width=$((WIDTH - 60 < 640 ? WIDTH - 60 : 640)) picker_height=$((HEIGHT - 60 < 500 ? HEIGHT - 60 : 500))
picker_x=$((X + (WIDTH - picker_width) / 2)) picker_y=$((Y + (HEIGHT - picker_height) / 2))
place_row() { echo $((picker_x + 80)) $((picker_y + 109 + 26 * $1)); }
folder_row() { echo $((picker_x + 300)) $((picker_y + 110 + 26 * $1)); }

# Opens the picker and waits until it reads its title.
open_picker() {
  journey_focus "$library"
  xdotool key --window "$library" ctrl+shift+i
  journey_window_says "$library" "Import Folder" "$shot-open.png" || journey_fail "Ctrl+Shift+I opened no folder picker"
}
# True once the path field (12 pixels in from the picker's left edge, 63
# below its top, 26 high) reads the extended regular expression $1: read
# alone, inside its border, which else hides its text from OCR.
field_reads() {
  import -window "$library" -crop "$((picker_width - 24))x26+$((picker_x - X + 12))+$((picker_y - Y + 63))" +repage \
    "$shot-field.png" 2>/dev/null &&
    convert "$shot-field.png" -shave 3x3 -colorspace Gray -negate "$shot-field-read.png" &&
    tesseract "$shot-field-read.png" - --psm 7 2>/dev/null | grep -Eq "$1"
}
# Types $1 into the path field (Ctrl+L goes there) and, once the field
# reads $2 (on a busy machine the picker may take its first keys late),
# presses Return.
type_path() {
  xdotool key --window "$library" ctrl+l
  xdotool type --delay 30 "$1"
  journey_wait_for field_reads "$2" || journey_fail "the path field never read $1"
  xdotool key Return
}

open_picker
type_path "~/Pictures/notes.txt" "Pictures/notes"
journey_window_says "$library" "is a file|not a folder" "$shot-refused.png" ||
  journey_fail "a typed file was not refused with its reason"
type_path "~/Pictures/2026-07 Sintra" "Pictures/2026-07"
journey_window_says "$library" "IMG_0701|No folders here" "$shot-typed.png" ||
  journey_fail "the typed path did not open its folder"
xdotool key Return   # the shown folder, none selected: Import
journey_wait_for journey_at_least 2 || journey_fail "the typed folder was not imported"

open_picker
type_path "$elsewhere" "Elsewhere"
journey_window_says "$library" "Azulejo|Belem" "$shot-elsewhere.png" || journey_fail "the path field did not open $elsewhere"
read -r px py <<<"$(place_row 1)"   # Home, then Pictures
xdotool mousemove "$px" "$py" click 1
# The path field (and the choice under the folders) name the folder shown.
journey_window_says "$library" "/Pictures( |$)" "$shot-pictures.png" || journey_fail "the Pictures place did not open Pictures"
read -r fx fy <<<"$(folder_row 1)"  # 2026-07 Sintra, then 2026-08 Porto
xdotool mousemove "$fx" "$fy" click --repeat 2 --delay 80 1
journey_window_says "$library" "Pictures/2026-08" "$shot-porto.png" || journey_fail "the double-click did not open 2026-08 Porto"
xdotool key Return
journey_wait_for journey_at_least 3 || journey_fail "the folder reached by its place was not imported"
[ "$(journey_photo_count)" = 3 ] || journey_fail "$(journey_photo_count) photos catalogued, not 3"
import -window root "$artefacts/journey-folder-picker-done.png"
echo "journey passed: a typed path and the Pictures place each reached a folder, which was imported"
