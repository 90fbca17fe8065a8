#!/usr/bin/env bash
# Journey: the real program keeps its library window through a day's small
# misfortunes: a photo whose file was renamed outside is opened in Edit (E),
# exported (which fails: its file is gone), the sheet is closed, Escape twice
# leaves the edit stage and the loupe, a cell's context menu is opened and
# closed with Escape, a
# click picks another cell and E opens that photo in Edit. The program must
# live through it all and show the second photo in the edit stage. Under
# Xvfb it saves a screenshot of each step. Run it on a sanitizer build
# (ZELTO_JOURNEY_ZELTO) to look for faults of memory on the way.
# Usage: edit_after_failed_export.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=${ZELTO_JOURNEY_ZELTO:-$1} artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_exports_home

journey_start_on "$zelto" "$copies"
journey_needs_xdotool
alive() { kill -0 "$pid" 2>/dev/null || journey_fail "the program ended (status $(wait "$pid"; echo $?)) $1"; }
step() {
  local name=$1
  shift
  journey_act "$@" || true
  alive "after $name"
  import -window root "$artefacts/journey-edit-after-export-$name.png"
}
journey_grid_ready || journey_fail "the grid shows no photo"
journey_pick_photo 2 || journey_fail "the click selected nothing"
# The second cell's file, by the loupe's title, is renamed outside the program.
journey_act xdotool key Return || journey_fail "Return did not open the loupe"
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "the loupe shows no photo"
first=$(xdotool getwindowname "$window")
first=${first%% — Zelto}
mv "$home/card/$first" "$home/card/renamed-$first"
journey_act xdotool key Escape || journey_fail "Escape did not go back to the grid"
alive "back in the grid"

step 1-edit xdotool key e
step 2-export-sheet xdotool key ctrl+shift+e
step 3-export-failed xdotool key Return
grep -q . <(find "$home/exports" -type f) && journey_fail "the photo whose file is gone was exported"
step 3-sheet-closed journey_close_export_sheet
step 4-escape xdotool key Escape
step 5-escape xdotool key Escape
# The context menu of the first cell, closed with Escape.
step 6-menu xdotool mousemove --window "$window" $((323 + 70)) 130 click 3
step 7-menu-closed xdotool key Escape
# A click on the third cell, then E.
step 8-other-cell xdotool mousemove --window "$window" $((323 + 146 * 2 + 70)) 130 click 1
step 9-edit xdotool key e
# The program lives on, editing the photo that was clicked.
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "E did not open the clicked photo"
second=$(xdotool getwindowname "$window")
[ "${second%% — Zelto}" != "$first" ] || journey_fail "E opened the renamed photo again"
journey_wait_for journey_still root 1600x1000+0+0 || true
alive "in the edit stage"
import -window root "$artefacts/journey-edit-after-export-10-editing.png"
[ -z "$(ls -A "$home/exports")" ] || journey_fail "the failed export left files: $(ls "$home/exports")"
journey_stop
echo "journey passed: the library window lived through the failed export, the menu and the second Edit"
