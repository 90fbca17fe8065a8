#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files shows them in
# its grid; Select All, then Export… (Ctrl+Shift+E) opens the export sheet
# on the destination remembered from an earlier session, and Return exports
# every photo through the GPU renderer. Under Xvfb it saves screenshots of
# the sheet before and after, and checks that one JPEG per photo was
# written, each with a valid EXIF block, and that the originals stayed as
# they were. With export backups switched on, the finished export offers
# to back its folder up; "Back Up" copies the folder to the backup drive.
# Usage: export_selected_photos.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_defaults "\"exportDestination\": \"$home/exports\", \"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$home/nas\", \"backUpExports\": true, \"exportBackupRootPath\": \"$home/Backup Drive\"}"
mkdir -p "$home/nas" "$home/Backup Drive"

journey_start_on "$zelto" "$copies"
journey_needs_xdotool
journey_grid_ready || journey_fail "the grid shows no photo"
# No window manager runs under Xvfb: a click on a photo of the grid focuses the window.
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
journey_act xdotool key ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
import -window root "$artefacts/journey-export-sheet.png"
xdotool key Return
exported() {
  n=$( (find "$home/exports" -name '*.jpg' 2>/dev/null || true) | wc -l)
  [ "$n" -ge "$copies" ]
}
journey_wait_for exported || journey_fail "$n of $copies photos were exported"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the window never settled after the export"
import -window root "$artefacts/journey-export-finished.png"
n=$(find "$home/exports" -name '*.jpg' | wc -l)
[ "$n" -eq "$copies" ] || journey_fail "$n of $copies photos were exported"
# "Back Up" in the footer's offer row, at its place in the 520 × 640 sheet centred over the window.
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
backed_up() {
  b=$( (find "$home/Backup Drive/exports" -name '*.jpg' 2>/dev/null || true) | wc -l)
  [ "$b" -ge "$copies" ]
}
xdotool mousemove $((X + (WIDTH - 520) / 2 + 467)) $((Y + (HEIGHT - 640) / 2 + 583)) click 1
journey_wait_for backed_up || journey_fail "Back Up copied $b of $copies photos to the backup drive"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the window never settled after the backup"
import -window root "$artefacts/journey-export-backed-up.png"
for f in "$home"/exports/*.jpg; do
  exiftool -s -s -s -FileType "$f" | grep -qx JPEG || journey_fail "$f is no JPEG"
  verdict=$(exiftool -validate -warning -a -s -s -s "$f")
  [ "$verdict" = OK ] || journey_fail "$f does not validate: $verdict"
done
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: $n photos exported and backed up"
