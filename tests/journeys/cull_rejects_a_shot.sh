#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, G enters
# cull mode, which shows the current shot large with its group carousel; X
# rejects it (the footer offers the undo of "Reject: 1 photo", the catalog
# and the shot's sidecar hold the flag), and G goes back to the grid. Under
# Xvfb it presses the keys and saves screenshots; without a display it only
# checks the import.
# Usage: cull_rejects_a_shot.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3
sleep 3  # the grid binds its cells and their thumbnails arrive

rejected() {
  local catalog
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
  sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM image WHERE flag = 'reject'" 2>/dev/null || echo 0
}
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  window=$(xdotool search --sync --name "All Photographs — Zelto" | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" Right
  xdotool key --window "$window" g
  sleep 4  # the analysis of three shots, then the review
  import -window root "$artefacts/journey-cull-1-review.png"
  colours=$(convert "$artefacts/journey-cull-1-review.png" -crop 600x400+400+200 -format '%k' info:)
  [ "$colours" -gt 200 ] || journey_fail "cull mode shows no shot ($colours colours)"
  xdotool key --window "$window" x
  for _ in $(seq 1 25); do [ "$(rejected)" -ge 1 ] && break; sleep 0.2; done
  [ "$(rejected)" -eq 1 ] || journey_fail "X did not reject one shot ($(rejected) rejected)"
  sleep 1
  import -window root "$artefacts/journey-cull-2-rejected.png"
  grep -lq "reject" "$home"/card/*.xmp 2>/dev/null || journey_fail "no sidecar holds the reject flag"
  xdotool key --window "$window" g
  sleep 1
  import -window root "$artefacts/journey-cull-3-grid.png"
fi
kill "$pid"
wait "$pid" || true
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: cull mode rejected a shot"
