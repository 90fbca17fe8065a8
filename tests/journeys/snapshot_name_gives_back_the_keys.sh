#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the
# photographer edits the second photo in the editor (Magic), names a
# snapshot in Presets & History ("First look", Return) and presses Ctrl+Z:
# the edit is undone. Then a click in the name field, letters typed and a
# click on the photo: Ctrl+Shift+Z does the edit again, and the field
# holds only the letters typed while it was clicked into. The snapshot and
# the exposures are read from the catalog. Under Xvfb it clicks and types
# in the window and saves screenshots; without a display it only checks
# the import.
# Usage: snapshot_name_gives_back_the_keys.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_shown 3
journey_focus "$window"

shot() { import -window root "$artefacts/journey-snapshot-name-$1.png"; }
exposure() { journey_stored_exposure IMG_0002.CR2; }
edited() { [ -n "$(exposure)" ] && awk -v e="$(exposure)" 'BEGIN { exit !(e + 0 != 0) }'; }
unedited() { ! edited; }
snapshots() { journey_query "SELECT group_concat(name, '|') FROM snapshot"; }
named() { [ "$(snapshots)" = "First look" ]; }
# Places in the editor of a fresh 1200-wide window: the Presets tab, the
# panel below it and the middle of the photo.
presets_tab="1163 232" panel="1050 600" photo="450 380"

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
journey_editor_on IMG_0002.CR2
journey_edit_once "Magic changed nothing" ctrl+shift+m -- edited
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled after Magic"

# Presets & History, scrolled down to its snapshots.
# shellcheck disable=SC2086
journey_act xdotool mousemove $presets_tab click 1 || journey_fail "the Presets tab showed nothing"
# shellcheck disable=SC2086
xdotool mousemove $panel click --repeat 20 --delay 30 5
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the panel never settled after scrolling"
read -r x y < <(journey_find_text "$window" "$artefacts/journey-snapshot-name-1-panel.png" "Take") ||
  journey_fail "the panel shows no Take button: $(journey_read_text "$artefacts/journey-snapshot-name-1-panel.png")"
field="$((x - 120)) $y"
# shellcheck disable=SC2086
xdotool mousemove $field click 1
xdotool type --delay 60 "First look"
xdotool key Return
journey_wait_for named || journey_fail "no snapshot was named: the catalog holds '$(snapshots)'"
journey_wait_for journey_still root 1600x1000+0+0 || true
shot 2-named

xdotool key ctrl+z
journey_wait_within 30 unedited || { shot 3-undo; journey_fail "Ctrl+Z after naming the snapshot left the exposure at $(exposure)"; }
journey_wait_for journey_still root 1600x1000+0+0 || true
shot 3-undo

# A click in the field, letters, then a click on the photo: the keys are the
# editor's again. The named snapshot's row now stands where the field was (a
# click there would restore the snapshot's edit): the field is found anew
# by its placeholder, further down the panel.
# shellcheck disable=SC2086
xdotool mousemove $panel click --repeat 20 --delay 30 5
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the panel never settled after scrolling"
read -r x y < <(journey_find_text "$window" "$artefacts/journey-snapshot-name-3-field.png" "Snapshot name") ||
  journey_fail "the panel shows no empty name field after the snapshot: $(journey_read_text "$artefacts/journey-snapshot-name-3-field.png")"
field="$x $y"
# shellcheck disable=SC2086
xdotool mousemove $field click 1
xdotool type --delay 60 "qq"
# shellcheck disable=SC2086
xdotool mousemove $photo click 1
journey_wait_for journey_still root 1600x1000+0+0 || true
shot 4-typed
# The letters went into the field, and nothing changed the photo meanwhile:
# the redo below is all that can edit it.
typed=$artefacts/journey-snapshot-name-4-field.png
convert "$artefacts/journey-snapshot-name-4-typed.png" -crop "120x18+$((x - 45))+$((y - 9))" +repage "$typed"
# One line of text: read as one.
field_text() { convert "$typed" -resize 300% "pnm:$typed.pnm" && tesseract "$typed.pnm" - --psm 7 2>/dev/null | tr -d ' \n'; }
[ "$(field_text)" = qq ] ||
  journey_fail "the name field does not hold the letters typed into it: '$(field_text)' (see $typed)"
rm -f "$typed.pnm"
unedited || journey_fail "the click in the field, the letters or the click on the photo edited the photo (exposure $(exposure))"
xdotool key ctrl+shift+z
journey_wait_within 30 edited || { shot 5-redo; journey_fail "Ctrl+Shift+Z after a click on the photo did not redo the edit"; }
journey_wait_for journey_still root 1600x1000+0+0 || true
shot 5-redo
journey_stop
journey_card_unchanged
echo "journey passed: after a snapshot is named, and after a click on the photo, the editor's keys undo and redo"
