#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files, with the
# archive set up on a local folder standing for the network share. Select
# All, then File ▸ Archive to NAS… opens the archive sheet on that folder;
# "Keep them here too" and Return archive it. Under Xvfb it saves
# screenshots of the sheet ready and finished, then checks that every
# original reached the share folder with the same content, that the
# originals stayed as they were and that the catalog records the archive.
# Usage: archive_folder_to_share.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
share=$home/share/Photos
mkdir -p "$share"
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$share\"}"

journey_start_on "$zelto" "$copies"
journey_needs_xdotool
journey_grid_ready || journey_fail "the grid shows no photo"
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
# File ▸ Archive to NAS…, chosen by its title: the entries above it grow
# with the cards the host has mounted.
journey_act xdotool mousemove --window "$window" 24 12 click 1 || journey_fail "the File menu did not open"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the File menu never settled"
import -window root "$artefacts/journey-archive-menu.png"
read -r item_x item_y < <(journey_text_at "$artefacts/journey-archive-menu.png" "Archive to") ||
  journey_fail "the File menu has no Archive to NAS… entry: $(journey_read_text "$artefacts/journey-archive-menu.png")"
journey_act xdotool mousemove "$item_x" "$item_y" click 1 || journey_fail "the archive sheet did not open"
import -window root "$artefacts/journey-archive-ready.png"
# "Keep them here too", then "Start Archive" (the sheet is centred on the
# 1600 × 1000 screen's window).
journey_act xdotool mousemove 343 357 click 1 || journey_fail "the choice was not taken"
import -window root "$artefacts/journey-archive-chosen.png"
xdotool mousemove 826 667 click 1
archived() {
  n=$( (find "$share" -name '*.CR2' 2>/dev/null || true) | wc -l)
  [ "$n" -ge "$copies" ] && [ -n "$(find "$share" -name archive-manifest.json 2>/dev/null)" ]
}
journey_wait_for archived || journey_fail "the archive did not reach the share ($n of $copies)"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the finished sheet never settled"
import -window root "$artefacts/journey-archive-finished.png"
xdotool key Return
n=$(find "$share" -name '*.CR2' | wc -l)
[ "$n" -eq "$copies" ] || journey_fail "$n of $copies originals reached the share"
folder=$(dirname "$(find "$share" -name 'IMG_0001.CR2' | head -1)")
(cd "$folder" && sha256sum -c --quiet "$home/sums") || journey_fail "an archived copy differs from its original"
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
location_state() { sqlite3 "file:$catalog?mode=ro" "SELECT state FROM archive_location WHERE folderPath = '$home/card'" 2>/dev/null; }
recorded() { [ -n "$(location_state)" ]; }
journey_wait_for recorded || true
state=$(location_state)
journey_stop
[ "$state" = "copy" ] || { echo "the catalog records the archive as '$state'"; exit 1; }
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: $n originals archived and verified"
