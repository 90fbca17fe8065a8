#!/usr/bin/env bash
# Journey: in the real program, the user makes a collection from two
# selected photos through the sidebar's add menu and its creation sheet,
# adds two more through the collection's context menu ("Add Selection"),
# then selects the collection in the sidebar; the library shows it. Then
# a set and a smart collection made from the current filter follow. The
# catalog file is checked after each step. Needs Xvfb and xdotool; without
# them it only checks that the program starts with its sidebar.
# Usage: sidebar_collects_photos.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=6
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"

"$zelto" "$home/card" &
pid=$!
trap 'journey_stop; rm -rf "$home"' EXIT
journey_wait_for journey_at_least "$copies" || { echo "the photos were not catalogued"; exit 1; }
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
journey_grid_ready || { echo "the grid shows no photo"; exit 1; }
catalog=$XDG_DATA_HOME/Zelto/catalog.sqlite
members() {
  sqlite3 "file:$catalog?mode=ro" \
    "SELECT count(*) FROM collection_image ci JOIN collection c ON c.id = ci.collectionID WHERE c.name = 'Keepers'"
}
holds() { [ "$(members)" = "$1" ]; }
step() { journey_act "$@" || { echo "no answer to: ${*:2}"; exit 1; }; }
# The window sits at the screen's corner: grid cells along y 130 from
# x 394, 146 apart; the sidebar's Collections header at y 237.
cell() { echo $((394 + $1 * 146)); }
step xdotool mousemove "$(cell 0)" 130 click 1
step xdotool keydown shift mousemove "$(cell 1)" 130 click 1 keyup shift
step xdotool mousemove 98 237 click 1                           # the add menu
step xdotool mousemove 184 261 click 1                          # "New Collection from Selection"
import -window root "$artefacts/journey-sidebar-sheet.png"
xdotool type "Keepers"; xdotool key Return
journey_wait_for holds 2 || { echo "the new collection holds $(members) photos, not 2"; exit 1; }

journey_wait_for journey_still root 1600x1000+0+0 || { echo "the window never settled"; exit 1; }
step xdotool mousemove "$(cell 2)" 130 click 1
step xdotool keydown shift mousemove "$(cell 3)" 130 click 1 keyup shift
step xdotool mousemove 74 263 click 3                           # the collection's menu
import -window root "$artefacts/journey-sidebar-menu.png"
xdotool mousemove 110 311 click 1                               # "Add Selection", under "Archive to NAS…"
journey_wait_for holds 4 || { echo "the collection holds $(members) photos after Add Selection, not 4"; exit 1; }

journey_wait_for journey_still root 1600x1000+0+0 || { echo "the window never settled"; exit 1; }
xdotool mousemove 74 263 click 1                                # select the collection
journey_wait_for journey_titled "Keepers.* — Zelto" || true
title=$(xdotool search --name " — Zelto$" getwindowname 2>/dev/null | head -1)
journey_wait_for journey_still root 1600x1000+0+0 || { echo "the window never settled"; exit 1; }
import -window root "$artefacts/journey-sidebar-collection.png"
case "$title" in
  Keepers*) ;;
  *) echo "the library shows \"$title\", not the collection"; exit 1 ;;
esac
# A set, the rules editor for a new smart collection (left with Escape),
# and a smart collection from the current filter.
kinds() { sqlite3 "file:$catalog?mode=ro" "SELECT group_concat(kind, ',') FROM (SELECT kind FROM collection ORDER BY id)"; }
kinds_are() { [ "$(kinds)" = "$1" ]; }
step xdotool mousemove 98 237 click 1
step xdotool mousemove 184 287 click 1                          # "New Collection Set"
xdotool type "Trips"; xdotool key Return
journey_wait_for kinds_are "manual,set" || { echo "the catalog holds collections of kinds $(kinds)"; exit 1; }
journey_wait_for journey_still root 1600x1000+0+0 || { echo "the window never settled"; exit 1; }
step xdotool mousemove 98 237 click 1
step xdotool mousemove 184 313 click 1                          # "New Smart Collection…"
import -window root "$artefacts/journey-sidebar-rules-editor.png"
step xdotool key Escape
step xdotool mousemove 98 237 click 1
step xdotool mousemove 184 340 click 1                          # "… from Current Filter"
xdotool type "From filter"; xdotool key Return
journey_wait_for kinds_are "manual,set,smart" || true
[ "$(kinds)" = "manual,set,smart" ] || { echo "the catalog holds collections of kinds $(kinds)"; exit 1; }
journey_wait_for journey_still root 1600x1000+0+0 || { echo "the window never settled"; exit 1; }
import -window root "$artefacts/journey-sidebar-collections.png"
echo "journey passed: a collection of 4 photos shown from the sidebar, a set and a smart collection"
