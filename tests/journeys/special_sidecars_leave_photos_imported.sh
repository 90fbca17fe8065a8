#!/usr/bin/env bash
# Journey: a card folder whose sidecars are no regular files (IMG_0001.xmp a
# named pipe, IMG_0002.xmp a symbolic link to /dev/zero) beside a photo
# without one: the real program started on it imports all three photos,
# says which sidecars it left alone, and Ctrl+Q ends the process. Under
# Xvfb it reads the import's notice, which names a sidecar it left alone
# and how many more, and saves a screenshot of the library window.
# Usage: special_sidecars_leave_photos_imported.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
mkfifo "$home/card/IMG_0001.xmp"
ln -s /dev/zero "$home/card/IMG_0002.xmp"
# Whatever happens, nothing stays blocked on the pipe after the journey.
trap 'exec 9<>"$home/card/IMG_0001.xmp" 2>/dev/null; exec 9>&-; journey_stop; rm -rf "$home"' EXIT
journey_start_on "$zelto" 3
echo "all 3 photos catalogued beside the pipe and the link"
journey_needs_xdotool
journey_window 'Zelto$' || journey_fail "the library window is not mapped"
journey_wait_for journey_shows_photo "$window" 900x500+0+60 || journey_fail "the grid shows no photo"
# The finished import's notice names a sidecar it left alone and says it
# whole, cut off nowhere. It shows for six seconds: a machine too busy to
# read it in time skips the reading, never the rest.
if command -v import >/dev/null; then
  if journey_foot_says "$home/notice" "Left the sidecar"; then
    journey_read_text "$home/notice.png" | grep -q "and 1 other alone" ||
      journey_fail "the notice of the sidecars left alone is cut off: $(journey_read_text "$home/notice.png")"
    echo "the notice says which sidecars it left alone, whole"
  else
    echo "the notice had gone before it was read"
  fi
  import -window root "$artefacts/journey-special-sidecars.png"
fi
[ -p "$home/card/IMG_0001.xmp" ] || journey_fail "the named pipe was replaced"
[ "$(readlink "$home/card/IMG_0002.xmp")" = /dev/zero ] || journey_fail "the link to /dev/zero was replaced"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool mousemove --window "$window" 600 400 click 1
xdotool key ctrl+q
journey_wait_within 30 journey_ended "$pid" || true
journey_ended "$pid" || journey_fail "the program still runs 30 s after Ctrl+Q ($(journey_quit_state "$window"))"
wait "$pid" 2>/dev/null || true
echo "journey passed: Ctrl+Q ended the program"
