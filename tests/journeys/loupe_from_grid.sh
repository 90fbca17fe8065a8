#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, a photo
# opens from the grid in the loupe with Return (the window's title becomes
# the photo's file name and the loupe shows its embedded preview large),
# Space zooms it, Escape goes back to the grid, and the next photo opens
# at fit. Under Xvfb it presses the keys in the window and saves
# screenshots of the grid, the loupe, the zoomed loupe and the second
# opening; without a display it only checks the import.
# The folder holds three copies of one camera file, each with a different
# trailing byte so that the import does not take them for duplicates.
# Usage: loupe_from_grid.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
mkdir -p "$artefacts"
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3
count=$(journey_photo_count)

if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The grid binds its cells and their thumbnails arrive.
  journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo"
  import -window root "$artefacts/journey-loupe-1-grid.png"
  xdotool key --window "$window" Return
  # The loupe's title is the photo's file name.
  journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "Return did not open the loupe"
  # The loupe asks the preview provider for the grid and fit previews, then
  # shows a photo, not the flat canvas: many colours in its middle.
  loupe_shows_photo() {
    import -window root "$artefacts/journey-loupe-2-loupe.png"
    colours=$(convert "$artefacts/journey-loupe-2-loupe.png" -crop 600x400+400+250 -format '%k' info:)
    [ "$colours" -gt 200 ]
  }
  journey_wait_for loupe_shows_photo || journey_fail "the loupe shows no photo ($colours colours)"
  journey_wait_for journey_still "$window" 600x400+400+250 || journey_fail "the loupe's picture never settled"
  import -window root "$artefacts/journey-loupe-2-loupe.png"
  xdotool key --window "$window" space
  zoomed() {
    import -window root "$artefacts/journey-loupe-3-zoomed.png"
    journey_differ "$artefacts/journey-loupe-2-loupe.png" "$artefacts/journey-loupe-3-zoomed.png"
  }
  journey_wait_for zoomed || journey_fail "Space did not zoom the loupe"
  xdotool key --window "$window" Escape
  journey_wait_for journey_titled "All Photographs — Zelto" || journey_fail "Escape did not go back to the grid"
  journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo after the loupe"
  import -window root "$artefacts/journey-loupe-4-back.png"
  # Another photo opens in the loupe at fit, not at the last photo's zoom.
  xdotool key --window "$window" Right Return
  journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "Return did not open the loupe again"
  again_at_fit() {
    import -window root "$artefacts/journey-loupe-5-again.png"
    colours=$(convert "$artefacts/journey-loupe-5-again.png" -crop 600x400+400+250 -format '%k' info:)
    [ "$colours" -gt 200 ] && journey_differ "$artefacts/journey-loupe-3-zoomed.png" "$artefacts/journey-loupe-5-again.png"
  }
  journey_wait_for again_at_fit || journey_fail "the second opening shows no photo at fit"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: grid, loupe and back over $count photo(s)"
