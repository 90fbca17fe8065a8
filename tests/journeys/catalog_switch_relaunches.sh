#!/usr/bin/env bash
# Journey: from the sidebar's catalog menu the user makes a new catalog and
# answers the restart question; the program ends and starts again on the
# new catalog, as the program alone: the folder it was first started with
# was catalogued in the first catalog and stays out of the new one. Needs
# tesseract (skipped without it), Xvfb and xdotool; without these two it
# only checks the start.
# Usage: catalog_switch_relaunches.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_home
journey_card "$raw" 1
# The programs end in order on SIGTERM: their home goes once they have.
trap 'for p in $(journey_programs_of_home); do kill "$p" 2>/dev/null || true; done; pid="" journey_wait_within 10 journey_no_program_of_home || true; rm -rf "$home"' EXIT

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
xdotool key Return
# The question comes once the new catalog is made, off the window's thread:
# on a busy machine long after the name's dialog has gone and the screen
# has held still. Its title is waited for; a Return before it would reach
# the photos.
question=$artefacts/journey-catalog-restart-question.png
asks() {
  import -window root -crop 700x300+250+250 +repage "$question" 2>/dev/null && journey_read_text "$question" | grep -Eq 'Open .?Second'
}
journey_wait_for asks || { echo "no restart question: the screen reads $(journey_read_text "$question")"; exit 1; }
xdotool key Return                                              # "Restart"
first=$pid
pid=""  # the program ending is what is waited for
if ! journey_wait_for journey_ended "$first"; then
  if asks; then
    echo "the program did not end for the relaunch: the restart question is still shown"
  else
    echo "the program did not end for the relaunch: the screen reads $(journey_read_text "$question")"
  fi
  exit 1
fi
second=$XDG_DATA_HOME/Zelto/Catalogs/Second.zeltocatalog/catalog.sqlite
count() { sqlite3 "file:$second?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || echo 0; }
relaunched() { [ -n "$(journey_programs_of_home)" ]; }
journey_wait_for relaunched || { echo "no relaunched program"; exit 1; }
again=$(journey_programs_of_home | head -1)
arguments=$(tr '\0' ' ' <"/proc/$again/cmdline")
[ "$arguments" = "$(readlink -f "$zelto") " ] || { echo "the relaunch passed arguments on: $arguments"; exit 1; }
journey_wait_for journey_titled "All Photographs — Zelto" || { echo "the relaunched program shows no library window"; exit 1; }
journey_window "All Photographs — Zelto"
journey_wait_for journey_drawn "$window" || { echo "the relaunched program's window was never drawn"; exit 1; }
journey_wait_for journey_still "$window" 600x400+300+60 || { echo "the relaunched program's grid never settled"; exit 1; }
import -window root "$artefacts/journey-catalog-relaunched.png"
[ -f "$second" ] || { echo "the relaunched program did not open the new catalog"; exit 1; }
[ "$(count)" -eq 0 ] || { echo "the new catalog holds $(count) photos of the first start's folder"; exit 1; }
grep -q '"activeID"' "$XDG_DATA_HOME/Zelto/catalogs.json" || { echo "the registry names no active catalog"; exit 1; }
echo "journey passed: relaunched, as the program alone, on the new empty catalog"
