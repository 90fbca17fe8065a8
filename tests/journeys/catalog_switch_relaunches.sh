#!/usr/bin/env bash
# Journey: from the sidebar's catalog menu the user makes a new catalog and
# answers the restart question; the program ends and starts again on the
# new catalog (with the same arguments, so the folder is catalogued there
# too). Needs Xvfb and xdotool; without them it only checks the start.
# Usage: catalog_switch_relaunches.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
journey_card "$raw" 1
# Every process of this journey runs on its own card folder: stop those only.
ours() { ps -eo pid=,args= | awk -v card="$home/card" '$NF == card && $2 ~ /zelto$/ {print $1}'; }
trap 'for p in $(ours); do kill "$p" 2>/dev/null || true; done; rm -rf "$home"' EXIT

"$zelto" "$home/card" &
pid=$!
for _ in $(seq 1 150); do
  [ "$(journey_photo_count)" -ge 1 ] && break
  kill -0 "$pid" 2>/dev/null || { echo "zelto ended early"; exit 1; }
  sleep 0.2
done
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
sleep 2
# The catalog menu at the sidebar's top; "New Catalog…" its second entry.
xdotool mousemove 69 76 click 1; sleep 0.8
xdotool mousemove 62 131 click 1; sleep 0.8
xdotool type "Second"; xdotool key Return; sleep 1.5
import -window root "$artefacts/journey-catalog-restart-question.png"
xdotool key Return                                              # "Restart"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "the program did not end for the relaunch"; exit 1; }
second=$XDG_DATA_HOME/Zelto/Catalogs/Second.zeltocatalog/catalog.sqlite
count() { sqlite3 "file:$second?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || echo 0; }
for _ in $(seq 1 100); do [ "$(count)" -ge 1 ] && break; sleep 0.1; done
[ "$(count)" -ge 1 ] || { echo "the relaunched program did not open the new catalog"; exit 1; }
[ -n "$(ours)" ] || { echo "no relaunched program"; exit 1; }
sleep 1.5
import -window root "$artefacts/journey-catalog-relaunched.png"
grep -q '"activeID"' "$XDG_DATA_HOME/Zelto/catalogs.json" || { echo "the registry names no active catalog"; exit 1; }
echo "journey passed: relaunched on the new catalog"
