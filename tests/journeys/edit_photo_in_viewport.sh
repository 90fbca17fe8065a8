#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, a photo
# opens from the grid in the loupe with Return, E takes it to the edit
# stage, where the develop viewport draws it from the decoded RAW file;
# a double-click on the photo zooms it to actual pixels and the picture
# changes; Escape leaves the edit stage. Under Xvfb it presses the keys
# and saves screenshots of each step; without a display it only checks
# the import.
# Usage: edit_photo_in_viewport.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 2
journey_start_on "$zelto" 2

colours_in() { convert "$1" -crop 500x340+350+280 -format '%k' info:; }
# The photo area of the screen shows a photo.
area_shows_photo() {
  import -window root "$1"
  [ "$(colours_in "$1")" -gt 200 ]
}
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The grid binds its cells and their thumbnails arrive.
  journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo"
  xdotool key --window "$window" Return
  # The loupe's title is the photo's file name.
  journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "Return did not open the loupe"
  loupe="$artefacts/journey-edit-1-loupe.png"
  journey_wait_for area_shows_photo "$loupe" || journey_fail "the loupe shows no photo"
  xdotool key --window "$window" e
  # The edit stage shows the cached preview at once and keeps it until the
  # first frame of the decoded RAW file replaces it (the decode and demosaic
  # on llvmpipe take a while on a busy machine): the canvas never goes blank
  # on the way, and the photo differs from the camera's preview. The stage
  # is open once the screen has changed from the loupe's.
  edit_stage_open() {
    area_shows_photo "$artefacts/journey-edit-2-preview.png" && journey_differ "$loupe" "$artefacts/journey-edit-2-preview.png"
  }
  journey_wait_for edit_stage_open || journey_fail "the edit stage shows no preview while the photo loads"
  editor_shows_photo() {
    import -window root "$artefacts/journey-edit-2-editor.png"
    [ "$(colours_in "$artefacts/journey-edit-2-editor.png")" -gt 200 ] ||
      journey_fail "the canvas went blank between the preview and the photo"
    # The loading picture may already be the editor's own first pass of the
    # RAW file: the photo differs from the loupe's, the camera's preview.
    [ "$(journey_changed_pixels -crop 500x340+350+280 "$loupe" "$artefacts/journey-edit-2-editor.png")" -gt 20000 ]
  }
  journey_wait_for editor_shows_photo || journey_fail "the editor shows no photo"
  # The first pass stays still too while the full-size source is demosaiced
  # on a busy machine: the status line says how the photo was decoded once
  # the full-size frame is there.
  decoded() {
    import -window root "$artefacts/journey-edit-2-status.png"
    journey_editor_line "$artefacts/journey-edit-2-status.png" | grep -Eq "demosaic|decode"
  }
  journey_wait_for decoded || journey_fail "the editor's status line never said how its photo was decoded"
  # The settled full-size frame follows the first one: the photo area stays still.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  journey_wait_for journey_still "$window" 500x340+350+280 || journey_fail "the editor's picture never settled"
  import -window root "$artefacts/journey-edit-2-editor.png"
  # Double-click the middle of the photo area: actual pixels about that point.
  xdotool mousemove --window "$window" $((WIDTH / 2 - 150)) $((HEIGHT / 2 - 40)) click --repeat 2 --delay 80 1
  zoomed() {
    import -window root "$artefacts/journey-edit-3-zoomed.png"
    difference=$(journey_changed_pixels "$artefacts/journey-edit-2-editor.png" "$artefacts/journey-edit-3-zoomed.png")
    [ "$difference" -gt 20000 ]
  }
  journey_wait_for zoomed || journey_fail "zooming did not change the picture ($difference)"
  xdotool key --window "$window" Escape
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: grid, loupe, edit stage and zoom in the develop viewport"
