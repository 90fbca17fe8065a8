#!/usr/bin/env bash
# Journey: in the real program started on a folder of twelve RAW files,
# the photographer edits the first photo in the editor (Magic), copies its
# settings, moves to the second and pastes them: the notice "Paste
# Settings: 1 photo changed" stands over the filmstrip's cells. A click on
# its text does nothing, and a click on its Undo takes the paste back while
# the editor stays on the second photo (no click goes through the notice to
# the cell beneath). Exposures are read from the catalog. Under Xvfb it
# clicks and types in the window and saves screenshots; without a display
# it only checks the import.
# Usage: toast_takes_its_clicks.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_home
journey_card "$raw" 12
journey_start_on "$zelto" 12
journey_needs_xdotool
command -v import >/dev/null || { journey_stop; echo "journey skipped: no ImageMagick"; exit 0; }

shot() { import -window root "$artefacts/journey-toast-clicks-$1.png"; }
exposure() { journey_stored_exposure "$1"; }
edited() { awk -v e="$(exposure "$1")" 'BEGIN { exit !(e + 0 != 0) }'; }
on_second() { journey_titled 'IMG_0002\.CR2 — Zelto'; }
left_second() { ! on_second; }
# The editor stays on the second photo: its title is watched for 3 s, far
# longer than a click on a cell takes to open another photo.
stays_on_second() { on_second && ! journey_wait_within 3 left_second; }

journey_grid_ready || journey_fail "the grid shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key e
journey_wait_for journey_titled 'IMG_0001\.CR2 — Zelto' || journey_fail "E did not open the first photo in the editor"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled"
magic() { xdotool key ctrl+shift+m; journey_wait_within 5 edited IMG_0001.CR2; }
journey_wait_for magic || journey_fail "Magic changed nothing"
wanted=$(exposure IMG_0001.CR2)
xdotool key ctrl+alt+c
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never settled"
xdotool key Return
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never closed"
xdotool key Right
journey_wait_for on_second || journey_fail "Right did not open the second photo"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on the second photo"
xdotool key ctrl+alt+v
pasted() { [ "$(exposure IMG_0002.CR2)" = "$wanted" ]; }
journey_wait_for pasted || journey_fail "the paste did not reach the second photo (exposure $(exposure IMG_0002.CR2), wanted $wanted)"
# The notice's text and its Undo, read from one shot of the window (its
# link, blue on the dark notice, can take a shot or two to read).
notice=$artefacts/journey-toast-clicks-1-pasted.png
notice_read() {
  import -window "$window" "$notice" 2>/dev/null || return 1
  text_at=$(journey_text_at "$notice" "1 photo changed") && undo_at=$(journey_text_at "$notice" "Undo")
}
journey_wait_for notice_read || journey_fail "no notice of the paste with its Undo: $(journey_read_text "$notice")"
read -r x y <<<"$text_at"
read -r ux uy <<<"$undo_at"

# Both clicks at once: the notice leaves after a few seconds.
xdotool mousemove "$x" "$y" click 1 mousemove "$ux" "$uy" click 1
undone() { ! edited IMG_0002.CR2; }
journey_wait_for undone || { shot 3-undone; journey_fail "the notice's Undo left the second photo at exposure $(exposure IMG_0002.CR2)"; }
stays_on_second || { shot 3-undone; journey_fail "a click on the notice's text or its Undo also opened another photo"; }
shot 3-undone
[ "$(exposure IMG_0001.CR2)" = "$wanted" ] || journey_fail "the Undo changed the first photo"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: the paste's notice takes its clicks, and its Undo leaves the editor on the photo"
