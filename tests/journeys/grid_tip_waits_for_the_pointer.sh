#!/usr/bin/env bash
# Journey: the real program under Xvfb with openbox, started again with the
# pointer resting where the grid's first cell opens. The cell's tooltip
# (its file name) shows only once the pointer moves over it: not at launch,
# and not after the loupe and back to the grid with the pointer at rest.
# Screenshots of each step are saved.
# Usage: grid_tip_waits_for_the_pointer.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_xdotool
journey_home
journey_card "$raw" 4
journey_openbox
journey_start_on "$zelto" 4
journey_grid_ready || journey_fail "the grid shows no photo"
# The middle of the first cell (x 323 to 467, y 59 to 203 of the window),
# on the screen: the window opens there again.
xdotool mousemove --window "$window" 395 130
eval "$(xdotool getmouselocation --shell)"
journey_stop

# The tip stands below the cell: text and frame, bright over the dark ground.
tip_shown() {
  local shot bright
  shot=$(journey_shot "$window" 220x44+323+205) || return 1
  bright=$(convert "$shot" -colorspace Gray -threshold 60% -format '%[fx:round(mean*w*h)]' info:)
  rm -f "$shot"
  [ "$bright" -gt 100 ]
}
# The tip waits 0.6 s for a hovered cell: watched for five times as long.
tip_stays_away() {
  ! journey_wait_within 3 tip_shown
}
step() { import -window root "$artefacts/journey-grid-tip-$1.png"; }

xdotool mousemove "$X" "$Y"
"$zelto" &
pid=$!
journey_grid_ready || journey_fail "the relaunched grid shows no photo"
tip_stays_away || { step 1-launch; journey_fail "a tip shows at launch under a pointer at rest"; }
step 1-launch
xdotool mousemove_relative 3 0
journey_wait_for tip_shown || { step 2-moved; journey_fail "the pointer moved over the cell and no tip showed"; }
step 2-moved
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" Return
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "Return did not open the loupe"
xdotool key --window "$window" Escape
journey_wait_for journey_titled "All Photographs — Zelto" || journey_fail "Escape did not go back to the grid"
journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo after the loupe"
# The loupe's photo fades out over the grid, where the tip would stand: the
# tip is watched for once the grid holds still.
journey_wait_for journey_still "$window" 600x300+300+40 || journey_fail "the grid never settled after the loupe"
tip_stays_away || { step 3-back; journey_fail "a tip shows back in the grid under a pointer at rest"; }
step 3-back
journey_stop
echo "journey passed: the first cell's tip waits for the pointer to move, at launch and back from the loupe"
