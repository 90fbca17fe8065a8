#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, a photo
# opens from the grid in the loupe with Return (the window's title becomes
# the photo's file name and the loupe shows its embedded preview large),
# Space zooms it, and Escape goes back to the grid. Under Xvfb it presses
# the keys in the window and saves screenshots of the grid, the loupe and
# the zoomed loupe; without a display it only checks the import.
# The folder holds three copies of one camera file, each with a different
# trailing byte so that the import does not take them for duplicates.
# Usage: loupe_from_grid.sh <zelto> <artefacts-folder> <raw-file>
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
count=$(journey_photo_count)
sleep 3  # the grid binds its cells and their thumbnails arrive

title_is() { xwininfo -root -tree | grep -q "\"$1\""; }
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  window=$(xdotool search --sync --name "All Photographs — Zelto" | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  import -window root "$artefacts/journey-loupe-1-grid.png"
  xdotool key --window "$window" Return
  sleep 3  # the loupe asks the preview provider for the grid and fit previews
  # The loupe's title is the photo's file name.
  xwininfo -root -tree | grep -Eq '"IMG_[0-9]+\.CR2 — Zelto"' || journey_fail "Return did not open the loupe"
  import -window root "$artefacts/journey-loupe-2-loupe.png"
  # The loupe shows a photo, not the flat canvas: many colours in its middle.
  colours=$(convert "$artefacts/journey-loupe-2-loupe.png" -crop 600x400+400+250 -format '%k' info:)
  [ "$colours" -gt 200 ] || journey_fail "the loupe shows no photo ($colours colours)"
  xdotool key --window "$window" space
  sleep 1
  import -window root "$artefacts/journey-loupe-3-zoomed.png"
  xdotool key --window "$window" Escape
  sleep 1
  title_is "All Photographs — Zelto" || journey_fail "Escape did not go back to the grid"
  import -window root "$artefacts/journey-loupe-4-back.png"
fi
kill "$pid"
wait "$pid" || true
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: grid, loupe and back over $count photo(s)"
