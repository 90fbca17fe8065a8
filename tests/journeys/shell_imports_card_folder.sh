#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files (the way a new
# user runs `scripts/run ~/Pictures/card`) imports the folder after its
# first frame: the catalog ends with the photos, the library window's title
# names the scope, the originals stay as they were. Under Xvfb it saves a
# screenshot of the library window.
# Usage: shell_imports_card_folder.sh <zelto> <artefacts-folder> <raw-file>...
set -euo pipefail
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
zelto=$1 artefacts=$2
shift 2
journey_home
mkdir -p "$home/card"
for raw in "$@"; do cp "$raw" "$home/card/"; done

"$zelto" "$home/card" &
pid=$!
journey_wait_for journey_at_least 1 || journey_fail "the command-line folder was not imported"
count=$(journey_photo_count)
if [ -n "${DISPLAY:-}" ]; then
  if command -v xwininfo >/dev/null; then
    journey_titled "All Photographs — Zelto" || journey_fail "no library window titled 'All Photographs — Zelto'"
  fi
  if command -v import >/dev/null && command -v xdotool >/dev/null; then
    # The grid follows the import: its cells show photos.
    journey_window "All Photographs — Zelto" || journey_fail "the library window is not mapped"
    journey_wait_for journey_shows_photo "$window" 900x500+0+60 || journey_fail "the grid shows no photo"
    import -window root "$artefacts/journey-shell-imports-card-folder.png"
  fi
fi
journey_stop
for raw in "$@"; do
  cmp -s "$raw" "$home/card/$(basename "$raw")" || { echo "$(basename "$raw") was changed"; exit 1; }
done
echo "journey passed: $count photo(s) catalogued"
