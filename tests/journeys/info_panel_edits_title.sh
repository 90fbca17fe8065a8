#!/usr/bin/env bash
# Journey: in the real program, the user opens a folder of photos, selects
# the first one and shows the info panel (key I), which lists the camera of
# the photo; then types a title into the panel's Title field and applies it
# with Ctrl+Return; the photo's sidecar holds the title. Needs Xvfb and
# xdotool; without them it only checks that the program starts and
# catalogues the folder.
# Usage: info_panel_edits_title.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_start_on "$zelto" "$copies"
trap 'journey_stop; rm -rf "$home"' EXIT
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
window=$(xdotool search --sync --name "All Photographs — Zelto" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
shot() { import -window root -crop "$1" +repage "$2"; }
# The first grid cell once its thumbnail is drawn (a photo has many colours).
cell=80x60+$((X + 350))+$((Y + 80))
cell_shows_photo() {
  shot "$cell" "$artefacts/journey-info-cell.png"
  [ "$(convert "$artefacts/journey-info-cell.png" -format '%k' info:)" -gt 200 ]
}
journey_wait_for cell_shows_photo || { echo "the grid shows no photo"; exit 1; }
# The first cell is the current one from the start: a click on it changes
# nothing to wait for, so the second is picked first, then the first.
{ journey_pick_photo 2 && journey_pick_photo 1; } || { echo "the click on the first cell selected nothing"; exit 1; }
# The info panel: shown when the inspector column has changed in many
# pixels from before the key (a hover or tooltip changes few); laid out
# once the column stops changing (its busy indicator turns until the
# photo's facts arrive, and the facts push the editor down). A key that a
# busy program lost is pressed again, the window focused anew (without a
# window manager a focus asked before the window was mapped is lost).
column=300x$((HEIGHT - 60))+$((X + WIDTH - 300))+$((Y + 40))
shot "$column" "$artefacts/journey-info-column-0.png"
changed() { journey_changed_pixels "$1" "$2"; }
panel_shown() {
  shot "$column" "$artefacts/journey-info-column-a.png"
  [ "$(changed "$artefacts/journey-info-column-0.png" "$artefacts/journey-info-column-a.png")" -gt 10000 ]
}
panel_settled() {
  shot "$column" "$artefacts/journey-info-column-a.png"
  sleep 0.5
  shot "$column" "$artefacts/journey-info-column-b.png"
  [ "$(changed "$artefacts/journey-info-column-a.png" "$artefacts/journey-info-column-b.png")" = 0 ]
}
for _ in 1 2 3; do
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" i
  journey_wait_within 20 panel_shown && break
done
panel_shown || { echo "the info panel did not open"; exit 1; }
journey_wait_for panel_settled || { echo "the info panel never settled"; exit 1; }
rm -f "$artefacts"/journey-info-column-?.png "$artefacts/journey-info-cell.png"
import -window root "$artefacts/journey-info-panel.png"
# The Title field: the inspector is the window's right column; the field
# sits below the metadata sections and the divider (about 416 px down for
# a photo without a position; ZELTO_JOURNEY_TITLE_Y moves it).
# The field takes the click once its frame or caret shows (the pointer
# rests on it first, so a hover look is not taken for the focus).
title_y=${ZELTO_JOURNEY_TITLE_Y:-416}
field=200x40+$((WIDTH - 240))+$((title_y - 20))
xdotool mousemove $((X + WIDTH - 140)) $((Y + title_y))
journey_wait_for journey_still "$window" "$field" || { echo "the Title field never settled"; exit 1; }
before=$(journey_shot "$window" "$field")
xdotool click 1
journey_wait_for journey_region_changed "$window" "$field" "$before" 10 || { echo "the Title field did not take the click"; exit 1; }
rm -f "$before"
xdotool type "Journey title"
xdotool key ctrl+Return
titled() { [ "$(grep -l "Journey title" "$home"/card/*.xmp 2>/dev/null | wc -l)" = 1 ]; }
journey_wait_for titled || true
import -window root "$artefacts/journey-info-panel-title.png"
titled || { echo "$(grep -l "Journey title" "$home"/card/*.xmp 2>/dev/null | wc -l) sidecars hold the title, not 1"; exit 1; }
echo "journey passed: the info panel showed the photo and its title reached the sidecar"
