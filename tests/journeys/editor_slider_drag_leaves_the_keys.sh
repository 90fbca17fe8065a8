#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the
# photographer opens the second photo in the editor, drags the Exposure
# slider with the mouse and presses Right: the editor moves to the third
# photo, and the second keeps the exposure the drag gave it (the slider
# took no arrow). Exposures are read from the catalog. Under Xvfb it drags
# and types in the window and saves screenshots; without a display it only
# checks the import.
# Usage: editor_slider_drag_leaves_the_keys.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 3
journey_focus "$window"

shot() { import -window root "$artefacts/journey-slider-drag-$1.png"; }
# The stored exposure of photo $1 (a file name; 0 while it has no edit).
exposure() { journey_stored_exposure "$1"; }
brightened() { awk -v e="$(exposure IMG_0002.CR2)" 'BEGIN { exit !(e + 0 > 0.3) }'; }
# The Exposure slider's handle at +0.00 EV in the editor of a fresh
# 1200-wide window, and a place to its right on the track.
handle="1049 329" further="1110 329"

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
journey_editor_on IMG_0002.CR2
shot 1-editor
drag() {
  # shellcheck disable=SC2086
  xdotool mousemove $handle mousedown 1
  for x in 1065 1080 1095; do xdotool mousemove "$x" 329; done
  # shellcheck disable=SC2086
  xdotool mousemove $further mouseup 1
}
# On a busy machine the editor may still be reading the photo's saved edits
# when it stands still; a drag then is refused in words and is made again.
for attempt in 1 2 3; do
  drag
  journey_wait_within 30 brightened && break
  [ "$attempt" -lt 3 ] || { shot 2-dragged; journey_fail "three drags left the exposure at $(exposure IMG_0002.CR2)"; }
done
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled after the drag"
dragged=$(exposure IMG_0002.CR2)
shot 2-dragged

xdotool key Right
journey_wait_for journey_titled 'IMG_0003\.CR2 — Zelto' ||
  { shot 3-right; journey_fail "Right after the drag did not show the next photo (the second's exposure is $(exposure IMG_0002.CR2), $dragged after the drag)"; }
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on the next photo"
shot 3-right
[ "$(exposure IMG_0002.CR2)" = "$dragged" ] ||
  journey_fail "Right changed the dragged photo's exposure from $dragged to $(exposure IMG_0002.CR2)"
journey_stop
journey_card_unchanged
echo "journey passed: after a drag of a slider, Right moves the editor to the next photo"
