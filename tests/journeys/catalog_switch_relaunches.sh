#!/usr/bin/env bash
# Journey: from the sidebar's catalog menu the user makes a new catalog and
# answers the restart question; the program ends and starts again on the
# new catalog (with the same arguments, so the folder is catalogued there
# too). Needs Xvfb and xdotool; without them it only checks the start.
# Usage: catalog_switch_relaunches.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 1
# Every process of this journey runs on its own card folder: stop those only.
ours() { ps -eo pid=,args= | awk -v card="$home/card" '$NF == card && $2 ~ /zelto$/ {print $1}'; }
trap 'for p in $(ours); do kill "$p" 2>/dev/null || true; done; rm -rf "$home"' EXIT

"$zelto" "$home/card" &
pid=$!
journey_wait_for journey_at_least 1 || { echo "zelto ended early or catalogued nothing"; exit 1; }
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
journey_grid_ready || { echo "the grid shows no photo"; exit 1; }
# The catalog menu at the sidebar's top; "New Catalog…" its second entry.
journey_act xdotool mousemove 69 76 click 1 || { echo "the catalog menu did not open"; exit 1; }
journey_act xdotool mousemove 62 131 click 1 || { echo "New Catalog… asked for no name"; exit 1; }
xdotool type "Second"
journey_act xdotool key Return || { echo "no restart question"; exit 1; }
import -window root "$artefacts/journey-catalog-restart-question.png"
xdotool key Return                                              # "Restart"
ended() { ! kill -0 "$pid" 2>/dev/null; }
pid=""  # the program ending is what is waited for
journey_wait_for ended || { echo "the program did not end for the relaunch"; exit 1; }
second=$XDG_DATA_HOME/Zelto/Catalogs/Second.zeltocatalog/catalog.sqlite
count() { sqlite3 "file:$second?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || echo 0; }
relaunched() { [ "$(count)" -ge 1 ]; }
journey_wait_for relaunched || { echo "the relaunched program did not open the new catalog"; exit 1; }
[ -n "$(ours)" ] || { echo "no relaunched program"; exit 1; }
journey_wait_for journey_titled "All Photographs — Zelto" || { echo "the relaunched program shows no library window"; exit 1; }
journey_window "All Photographs — Zelto" && journey_wait_for journey_shows_photo "$window" 80x60+350+80 ||
  { echo "the relaunched program's grid shows no photo"; exit 1; }
import -window root "$artefacts/journey-catalog-relaunched.png"
grep -q '"activeID"' "$XDG_DATA_HOME/Zelto/catalogs.json" || { echo "the registry names no active catalog"; exit 1; }
echo "journey passed: relaunched on the new catalog"
