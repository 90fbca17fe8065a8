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
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
journey_card "$raw" "$copies"
share=$home/share/Photos
mkdir -p "$share"
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$share\"}"

journey_start_on "$zelto" "$copies"
sleep 3
journey_needs_xdotool
window=$(xdotool search --sync --onlyvisible --name 'Zelto' | head -1)
xdotool mousemove --window "$window" 300 300 click 1
sleep 0.5
xdotool key ctrl+a
sleep 0.5
# File ▸ Archive to NAS…: the fifth enabled entry once photos are selected.
xdotool mousemove --window "$window" 24 12 click 1
sleep 0.8
import -window root "$artefacts/journey-archive-menu.png"
xdotool key Down Down Down Down Down Return
sleep 2
import -window root "$artefacts/journey-archive-ready.png"
# "Keep them here too", then "Start Archive" (the sheet is centred on the
# 1600 × 1000 screen's window).
xdotool mousemove 343 357 click 1
sleep 0.3
import -window root "$artefacts/journey-archive-chosen.png"
xdotool mousemove 826 667 click 1
for _ in $(seq 1 300); do
  n=$( (find "$share" -name '*.CR2' 2>/dev/null || true) | wc -l)
  [ "$n" -ge "$copies" ] && [ -n "$(find "$share" -name archive-manifest.json 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || journey_fail "zelto ended during the archive"
  sleep 0.3
done
sleep 1.5
import -window root "$artefacts/journey-archive-finished.png"
xdotool key Return
sleep 0.5
n=$(find "$share" -name '*.CR2' | wc -l)
[ "$n" -eq "$copies" ] || journey_fail "$n of $copies originals reached the share"
folder=$(dirname "$(find "$share" -name 'IMG_0001.CR2' | head -1)")
(cd "$folder" && sha256sum -c --quiet "$home/sums") || journey_fail "an archived copy differs from its original"
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
state=$(sqlite3 "file:$catalog?mode=ro" "SELECT state FROM archive_location WHERE folderPath = '$home/card'")
journey_stop
[ "$state" = "copy" ] || { echo "the catalog records the archive as '$state'"; exit 1; }
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: $n originals archived and verified"
