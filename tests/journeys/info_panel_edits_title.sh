#!/usr/bin/env bash
# Journey: in the real program, the user opens a folder of photos, selects
# the first one and shows the info panel (key I), which lists the camera of
# the photo; then types a title into the panel's Title field and applies it
# with Ctrl+Return; the photo's sidecar holds the title. Needs Xvfb and
# xdotool; without them it only checks that the program starts and
# catalogues the folder.
# Usage: info_panel_edits_title.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
journey_card "$raw" "$copies"
journey_start_on "$zelto" "$copies"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
sleep 3
window=$(xdotool search --sync --name "All Photographs — Zelto" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
xdotool mousemove $((X + 394)) $((Y + 130)) click 1; sleep 0.5   # the first grid cell
xdotool key --window "$window" i; sleep 2                      # the info panel
import -window root "$artefacts/journey-info-panel.png"
# The Title field: the inspector is the window's right column; the field
# sits below the metadata sections and the divider (about 416 px down for
# a photo without a position; ZELTO_JOURNEY_TITLE_Y moves it).
xdotool mousemove $((X + WIDTH - 140)) $((Y + ${ZELTO_JOURNEY_TITLE_Y:-416})) click 1; sleep 0.3
xdotool type "Journey title"
xdotool key ctrl+Return
titled() { grep -l "Journey title" "$home"/card/*.xmp 2>/dev/null | wc -l; }
for _ in $(seq 1 50); do
  [ "$(titled)" = 1 ] && break
  sleep 0.1
done
import -window root "$artefacts/journey-info-panel-title.png"
[ "$(titled)" = 1 ] || { echo "$(titled) sidecars hold the title, not 1"; exit 1; }
echo "journey passed: the info panel showed the photo and its title reached the sidecar"
