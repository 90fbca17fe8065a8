#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, Photo ▸
# Rating and Photo ▸ Flag list their commands by title ("Clear Rating",
# "Rate 3 Stars", "Flag as Pick", "Clear Flag"), and the third rating row
# rates 2 stars; the command palette's "Copy Develop Settings…" does
# nothing in the library (the palette stays, no sheet opens), and in the
# editor opens the copy-settings sheet. The titles are read back from the
# screenshots with tesseract. Needs Xvfb, xdotool and tesseract.
# Usage: menus_say_what_they_do.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_shown 1
rating() { journey_query "SELECT rating FROM image LIMIT 1"; }

journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the library window never settled"
# The cursor starts on the only photo: the commands act on it.
shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-menus-$1.png"; }
reads() { journey_read_text "$artefacts/journey-menus-$1.png" | grep -q "$2"; }
at() { journey_text_at "$artefacts/journey-menus-$1.png" "$2"; }

# Photo ▸ Rating and Photo ▸ Flag: each row says what it does.
photo_submenu() {  # opens Photo ▸ $1, its screenshot is $2
  journey_act xdotool mousemove --window "$window" 130 12 click 1 || journey_fail "the Photo menu did not open"
  shot "$2-photo"
  read -r x y < <(at "$2-photo" "$1") || journey_fail "the Photo menu has no $1: $(journey_read_text "$artefacts/journey-menus-$2-photo.png")"
  journey_act xdotool mousemove "$x" "$y" || journey_fail "the $1 submenu did not open"
  shot "$2-whole"
  # The submenu, right of the Photo menu, read on its own.
  left=$((x + 240)) top=$((y - 20))
  convert "$artefacts/journey-menus-$2-whole.png" -crop "460x320+$left+$top" +repage "$artefacts/journey-menus-$2.png"
}
photo_submenu Rating 1-rating
for title in "Clear Rating" "Rate 1 Star" "Rate 3 Stars" "Rate 5 Stars"; do
  reads 1-rating "$title" || journey_fail "Photo ▸ Rating has no row '$title': $(journey_read_text "$artefacts/journey-menus-1-rating.png")"
done
# The row that reads "Rate 2 Stars" rates 2.
read -r x y < <(at 1-rating "Rate 2 Stars") || journey_fail "no row 'Rate 2 Stars' to choose"
xdotool mousemove $((left + x)) $((top + y)) click 1
rated() { [ "$(rating)" = 2 ]; }
journey_wait_for rated || journey_fail "the row 'Rate 2 Stars' rated '$(rating)'"

photo_submenu Flag 2-flag
for title in "Flag as Pick" "Flag as Reject" "Clear Flag"; do
  reads 2-flag "$title" || journey_fail "Photo ▸ Flag has no row '$title': $(journey_read_text "$artefacts/journey-menus-2-flag.png")"
done
xdotool key Escape Escape

# The palette's Copy Develop Settings…: nothing in the library.
palette_copy() {  # screenshot $1
  journey_act xdotool key ctrl+k || journey_fail "Ctrl+K opened no command palette"
  xdotool type --delay 40 "Copy Develop"
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the palette never settled"
  xdotool key Return
  sleep 1  # what Return opens has had its time (nothing may open)
  journey_wait_for journey_still root 1600x1000+0+0 || true
  shot "$1"
}
palette_copy 3-palette-library
reads 3-palette-library "Copy Develop" || journey_fail "the palette closed: the command ran in the library"
! reads 3-palette-library "Copy Settings" || journey_fail "the copy-settings sheet opened in the library"
xdotool key Escape

# In the editor (Ctrl+2, View ▸ Edit, enters it) the same command opens the sheet.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
for _ in 1 2 3 4 5; do
  xdotool key --window "$window" ctrl+2
  sleep 1
  shot 4-editor
  reads 4-editor "Highlights" && break
done
reads 4-editor "Highlights" || journey_fail "the editor never opened"
palette_copy 5-palette-editor
reads 5-palette-editor "Copy Settings" || journey_fail "the copy-settings sheet did not open in the editor"
journey_stop
echo "journey passed: Rating and Flag rows carry their titles, the palette keeps Copy to the editor"
