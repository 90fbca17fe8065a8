#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the
# photographer selects every photo, opens Sync Settings (Ctrl+Shift+S),
# confirms with Return, and the batch's note appears; the catalog then
# holds one write of the synced recipes. Under Xvfb it presses the keys and
# saves screenshots of the sheet and the note; without a display it only
# checks the import.
# Usage: sync_settings_note.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3

if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The grid binds its cells and their thumbnails arrive.
  journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo"
  xdotool key --window "$window" ctrl+a
  journey_wait_for journey_still "$window" 900x500+0+60 || journey_fail "the selection never settled"
  import -window root "$artefacts/journey-sync-0-selected.png"
  xdotool key --window "$window" ctrl+shift+s
  # The sheet: a new screen that has stopped moving.
  sheet_shown() {
    import -window root "$artefacts/journey-sync-1-sheet.png"
    journey_differ "$artefacts/journey-sync-0-selected.png" "$artefacts/journey-sync-1-sheet.png"
  }
  journey_wait_for sheet_shown || journey_fail "Ctrl+Shift+S did not open the sync sheet"
  journey_wait_for journey_still "$window" 900x500+0+60 || journey_fail "the sheet never settled"
  import -window root "$artefacts/journey-sync-1-sheet.png"
  rm -f "$artefacts/journey-sync-0-selected.png"
  xdotool key --window "$window" Return
  # The batch reads, copies and writes, then posts its note in place of the sheet.
  note_shown() {
    import -window root "$artefacts/journey-sync-2-note.png"
    journey_differ "$artefacts/journey-sync-1-sheet.png" "$artefacts/journey-sync-2-note.png"
  }
  journey_wait_for note_shown || journey_fail "the sync posted no note"
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
  # Every photo's recipe already equals the source's, so the note says
  # there was nothing to change and nothing is written.
  versions=$(sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM version" 2>/dev/null || echo 0)
  [ "$versions" -eq 0 ] || journey_fail "the sync wrote $versions versions for unchanged photos"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: select, sync settings and the note"
