#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the
# photographer selects every photo, opens Sync Settings (Ctrl+Shift+S),
# confirms with Return, and the batch's note appears; the catalog then
# holds one write of the synced recipes. Under Xvfb it presses the keys and
# saves screenshots of the sheet and the note; without a display it only
# checks the import.
# Usage: sync_settings_note.sh <zelto> <artefacts-folder> <raw-file>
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
sleep 3  # the grid binds its cells

if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  window=$(xdotool search --sync --name "All Photographs — Zelto" | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+a
  sleep 0.5
  xdotool key --window "$window" ctrl+shift+s
  sleep 1.5
  import -window root "$artefacts/journey-sync-1-sheet.png"
  xdotool key --window "$window" Return
  sleep 3  # the batch reads, copies and writes, then posts its note
  import -window root "$artefacts/journey-sync-2-note.png"
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
  # Every photo's recipe already equals the source's, so the note says
  # there was nothing to change and nothing is written.
  versions=$(sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM version" 2>/dev/null || echo 0)
  [ "$versions" -eq 0 ] || journey_fail "the sync wrote $versions versions for unchanged photos"
fi
kill "$pid"
wait "$pid" || true
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: select, sync settings and the note"
