#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the keys
# go back to the photos whenever the command palette (Ctrl+K) closes: after
# it ran a command, after Escape and after a command that could not run
# ("Stack Selection" with one photo selected), in the library and in the
# editor. After each, an arrow moves to the next photo and a digit rates it;
# the ratings are read back from the catalog. Under Xvfb it types in the
# window and saves screenshots; without a display it only checks the import.
# Usage: palette_gives_back_the_keys.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 4
journey_focus "$window"

shot() { import -window root "$artefacts/journey-palette-gives-back-the-keys-$1.png"; }
# The ratings of the photos in the grid's order, one digit each: "0240".
ratings() { journey_query "SELECT group_concat(rating, '') FROM (SELECT rating FROM image ORDER BY captureDate, fileName)"; }
rated() { [ "$(ratings)" = "$1" ]; }
# Opens the palette, types $1 (nothing: closes it with Escape) and ends
# with Return, then presses the keys $2 and waits for the ratings $3.
palette_then() {
  journey_act xdotool key ctrl+k || journey_fail "Ctrl+K showed no palette"
  if [ -n "$1" ]; then
    xdotool type --delay 60 "$1"
    journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the palette never settled on \"$1\""
    shot "$4"
    xdotool key Return
  else
    shot "$4"
    xdotool key Escape
  fi
  # shellcheck disable=SC2086
  xdotool key --delay 120 $2
  journey_wait_within 30 rated "$3" ||
    journey_fail "after the palette (${1:-Escape}), $2 left the ratings at $(ratings), not $3"
}

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
rated 0000 || journey_fail "the photos came rated $(ratings)"

# In the library.
palette_then "rate 2" "Right 4" 0240 1-rate-2
palette_then "" "Right 3" 0243 2-escape
palette_then "stack selection" "Left 5" 0253 3-cannot-run
shot 4-library

# In the editor, on the third photo.
journey_editor_on IMG_0003.CR2
palette_then "toggle clipping" "Left 1" 0153 5-editor-command
palette_then "" "Left 2" 2153 6-editor-escape
palette_then "stack selection" "Right 3" 2353 7-editor-cannot-run
journey_wait_for journey_still root 1600x1000+0+0 || true
shot 8-editor
journey_stop
journey_card_unchanged
echo "journey passed: the keys rate the photos after the palette closes, in the library and the editor"
