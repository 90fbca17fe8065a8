#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the
# photographer opens the second photo in the editor, drags the Exposure
# slider with the mouse and presses Right: the editor moves to the third
# photo, and the second keeps the exposure the drag gave it (the slider
# took no arrow). There the third is brightened the same way and Escape
# leaves the editor: the loupe shows the brightened photo from the first
# shot on, never the camera's darker preview while the edited one is
# rendered. Exposures are read from the catalog. The desktop asks for less
# motion, so that no shot catches the loupe while it fades in over the
# window's ground (darker than either photo). Under Xvfb it drags and types
# in the window and saves screenshots; without a display it only checks the
# import.
# Usage: editor_slider_drag_leaves_the_keys.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
JOURNEY_MOTION=less journey_library_shown 3
journey_focus "$window"

shot() { import -window root "$artefacts/journey-slider-drag-$1.png"; }
# The stored exposure of photo $1 (a file name; 0 while it has no edit).
exposure() { journey_stored_exposure "$1"; }
brightened() { awk -v e="$(exposure "${1:-IMG_0002.CR2}")" 'BEGIN { exit !(e + 0 > 0.3) }'; }
# The Exposure slider's handle at +0.00 EV in the editor of a fresh
# 1200-wide window, and a place to its right on the track.
handle="1049 329" further="1110 329"

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
journey_editor_on IMG_0002.CR2
# The mean brightness of the middle of the photo area in a shot.
brightness() { convert "$artefacts/journey-slider-drag-$1.png" -crop 240x160+560+380 -colorspace Gray -format '%[fx:int(mean*255)]' info:; }
# The editor draws the camera's embedded preview (brighter than the RAW
# file's own rendering) until the decode's first frame is drawn, and on a
# busy machine it may stand still before it has drawn either, or with the
# status line already saying how the file was decoded: an unedited
# brightness is read once the line names FILE and the histogram, computed
# from the decoded photo, is drawn (a panel of one grey until then).
decoded() {
  import -window "$window" "$artefacts/journey-slider-drag-line.png" 2>/dev/null &&
    journey_editor_line "$artefacts/journey-slider-drag-line.png" | grep -Eq "${1//./\\.}.*(demosaic|decode)"
}
histogram_drawn() {
  shot "$1" && [ "$(convert "$artefacts/journey-slider-drag-$1.png" -crop 260x60+920+125 -colorspace HSL \
    -channel G -separate -format '%[fx:int(mean*255)]' info:)" -gt 20 ]
}
unedited_in_editor() {
  journey_wait_for decoded "$1" || journey_fail "the editor never said how $1 was decoded ($(journey_editor_line "$artefacts/journey-slider-drag-line.png"))"
  journey_wait_for histogram_drawn "$2" || journey_fail "the editor never drew the histogram of $1"
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on $1"
  shot "$2"
}
unedited_in_editor IMG_0002.CR2 1-editor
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
unedited_in_editor IMG_0003.CR2 3-right
[ "$(exposure IMG_0002.CR2)" = "$dragged" ] ||
  journey_fail "Right changed the dragged photo's exposure from $dragged to $(exposure IMG_0002.CR2)"

drag
journey_wait_within 30 brightened IMG_0003.CR2 || { shot 4-dragged; journey_fail "the drag left the third photo's exposure at $(exposure IMG_0003.CR2)"; }
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled after the second drag"
# On a busy machine the screen may stand still before the drag's picture is drawn.
unedited=$(brightness 3-right)
drawn_brighter() { shot 4-dragged && [ "$(brightness 4-dragged)" -gt $((unedited + 30)) ]; }
journey_wait_for drawn_brighter ||
  journey_fail "the drag did not brighten the photo ($unedited, then $(brightness 4-dragged) at $(exposure IMG_0003.CR2) EV)"
edited=$(brightness 4-dragged)
xdotool key Escape
# Shots from the moment Escape is pressed until the edited preview has had
# time to be rendered, read once the loupe's own pictures of the photo
# edited and of one unedited are known (the loupe shows the photo smaller
# than the editor does, so the editor's shots are no measure of its).
for i in $(seq 1 12); do shot "5-loupe-$i"; done
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the loupe never settled"
shot 5-loupe-settled
edited=$(brightness 5-loupe-settled)
xdotool key Left Left
journey_wait_for journey_titled 'IMG_0001\.CR2 — Zelto' || journey_fail "Left twice in the loupe did not show the first photo"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the loupe never settled on the first photo"
shot 6-unedited
unedited=$(brightness 6-unedited)
[ "$edited" -gt $((unedited + 20)) ] || journey_fail "the settled loupe shows the unedited photo ($edited; the unedited one $unedited)"
for i in $(seq 1 12); do
  [ "$(brightness "5-loupe-$i")" -gt $(((unedited + edited) / 2)) ] ||
    journey_fail "shot $i after leaving the editor shows the unedited photo ($(brightness "5-loupe-$i"); unedited $unedited, edited $edited)"
done
journey_stop
journey_card_unchanged
echo "journey passed: after a drag of a slider, Right moves the editor to the next photo; leaving it, the loupe shows the edit"
