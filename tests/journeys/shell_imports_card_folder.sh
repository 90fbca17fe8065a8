#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files (the way a new
# user runs `scripts/run ~/Pictures/card`) imports the folder after its
# first frame: the catalog ends with the photos, the library window's title
# names the scope, the originals stay as they were. Under Xvfb it saves a
# screenshot of the library window.
# Usage: shell_imports_card_folder.sh <zelto> <artefacts-folder> <raw-file>...
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2
shift 2
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
mkdir -p "$home/card"
for raw in "$@"; do cp "$raw" "$home/card/"; done

"$zelto" "$home/card" &
pid=$!
for _ in $(seq 1 100); do
  [ "$(journey_photo_count)" -ge 1 ] && break
  kill -0 "$pid" 2>/dev/null || { echo "zelto ended early"; exit 1; }
  sleep 0.2
done
count=$(journey_photo_count)
[ "$count" -ge 1 ] || { kill "$pid"; echo "the command-line folder was not imported"; exit 1; }
sleep 2  # the grid and the status line follow the import
if [ -n "${DISPLAY:-}" ]; then
  if command -v xwininfo >/dev/null; then
    xwininfo -root -tree | grep -q '"All Photographs — Zelto"' || {
      kill "$pid"; echo "no library window titled 'All Photographs — Zelto'"; exit 1; }
  fi
  if command -v import >/dev/null; then
    import -window root "$artefacts/journey-shell-imports-card-folder.png"
  fi
fi
kill "$pid"
wait "$pid" || true
for raw in "$@"; do
  cmp -s "$raw" "$home/card/$(basename "$raw")" || { echo "$(basename "$raw") was changed"; exit 1; }
done
echo "journey passed: $count photo(s) catalogued"
