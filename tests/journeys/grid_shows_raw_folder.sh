#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files shows them in
# its photo grid, each cell filled from the file's embedded preview (never
# by decoding sensor data). The folder holds copies of one camera file,
# each with a different trailing byte so that the import does not take them
# for duplicates. Under Xvfb it saves screenshots of the grid and checks
# that cells were drawn; the originals stay as they were.
# Usage: grid_shows_raw_folder.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
mkdir -p "$artefacts"
copies=8
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_start_on "$zelto" "$copies"
count=$(journey_photo_count)
if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
  # The grid binds its cells and their thumbnails come from the embedded
  # previews: the cells are not the flat background, the screenshot holds
  # many colours.
  shot="$artefacts/journey-grid-shows-raw-folder.png"
  grid_shows_photos() {
    import -window root "$shot"
    colours=$(convert "$shot" -crop 900x500+0+60 -format '%k' info:)
    [ "$colours" -gt 200 ]
  }
  journey_wait_for grid_shows_photos || journey_fail "the grid shows no photos ($colours colours)"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: $count photos in the grid"
