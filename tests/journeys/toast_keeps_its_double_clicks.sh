#!/usr/bin/env bash
# Journey: in the real program started on a folder of twelve RAW files, the
# photographer edits the first photo in the editor (Magic), copies its
# settings and moves to the second. A first paste's notice is read for the
# place of its words and its Undo, and that paste is taken back with Undo
# Last Batch Edit (Ctrl+Alt+Z). Then, twenty times over, the notice of
# Paste Settings (Ctrl+Alt+V) comes over the filmstrip and takes two quick
# clicks as a double-click habit gives them: the first on its Undo or on
# its words, the second 0.12 s later on the spot where its Undo stood, by
# then (after an Undo) the narrower "Undid …" notice. Both clicks stay in the notice: the batch is taken
# back, and the editor stays on the second photo (no click reaches the
# filmstrip's cell beneath). Edits are read from the catalog.
# Usage: toast_keeps_its_double_clicks.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_shown 12
journey_focus "$window"

shot() { import -window root "$artefacts/journey-toast-double-clicks-$1.png"; }
exposure() { journey_stored_exposure "$1"; }
edited() { awk -v e="$(exposure "$1")" 'BEGIN { exit !(e + 0 != 0) }'; }
on_second() { journey_titled 'IMG_0002\.CR2 — Zelto'; }
left_second() { ! on_second; }
# The second photo's stored edit, as it was before the round's batch ($before).
recipe() { journey_query "SELECT v.recipeJSON FROM version v JOIN image i ON i.id = v.imageID WHERE i.fileName = 'IMG_0002.CR2' ORDER BY v.id LIMIT 1"; }
line() { journey_editor_line "$artefacts/journey-toast-double-clicks-$1.png"; }
changed() { [ "$(recipe)" != "$before" ] || ! on_second; }
undone() { [ "$(recipe)" = "$before" ]; }

journey_editor_on IMG_0001.CR2
journey_edit_once "Magic changed nothing" ctrl+shift+m -- edited IMG_0001.CR2
wanted=$(exposure IMG_0001.CR2)
xdotool key ctrl+alt+c
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never settled"
xdotool key Return
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never closed"
xdotool key Right
journey_wait_for on_second || journey_fail "Right did not open the second photo"
journey_line_says 1-second 'IMG_0002\.CR2.*[0-9]+ ?ms'
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on the second photo"

# The notice of the first paste: where its words and its Undo stand ($x $y
# and $ux $uy), and a strip through both as it looks then ($band, $words),
# read off shots of the filmstrip's band from y 720.
notice=$artefacts/journey-toast-double-clicks-1-pasted
find_notice() {
  journey_foot_says "$notice" "1 photo changed.*Undo" 1400x80+0+720 || journey_fail "no notice of the paste with its Undo in the shots $notice-*.ppm"
  at=$(journey_texts_at "$notice.png" "1 photo changed" "Undo") || journey_fail "the notice's words and its Undo are not read in place: $(journey_read_text "$notice.png")"
  rm -f "$notice"-*.ppm "$notice.stop"
  { read -r x y; read -r ux uy; } <<<"$at"
  band=$((ux - x + 120))x16+$((x - 90))+$((y + 712))
  words=$(journey_scratch)
  # The notice as it stands, once it has come: the shot that was read may
  # have caught it still sliding in on a busy machine.
  journey_wait_for journey_still root "$band" || journey_fail "the notice of the paste never stood"
  journey_screen_shot "$words" "$band"
  y=$((y + 720)) uy=$((uy + 720))
}
# The notice of a paste stands as it was first read.
stands() { ! journey_region_changed root "$band" "$words" "$JOURNEY_FLICKER"; }

# The notice of a batch goes 9 s after the program posted it, and a busy
# machine draws it some time after that. The first paste's notice is read
# with tesseract, which on a busy machine can take most of that time: that
# paste is taken back with Undo Last Batch Edit, and the rounds click
# notices that are only looked for in the place read. A round's clicks come
# at most 3 s after the last look that did not yet find its notice standing
# began; a round whose clicks would come later is taken back and made again.
notice_seen() {
  local began=${EPOCHREALTIME/./}
  stands && return 0
  unseen_at=$began
  return 1
}
late() { [ $((${EPOCHREALTIME/./} - unseen_at)) -gt 3000000 ]; }
take_back() {
  xdotool key ctrl+alt+z
  journey_wait_for undone || { shot "round-$round-taken-back"; journey_fail "round $round: Undo Last Batch Edit did not take the paste back"; }
}
paste() {
  xdotool key ctrl+alt+v
  journey_wait_for changed || journey_fail "round $round: the paste did not reach the second photo"
  [ "$(exposure IMG_0002.CR2)" = "$wanted" ] || journey_fail "round $round: the paste left the second photo at exposure $(exposure IMG_0002.CR2), not $wanted"
}
round=0 before=$(recipe)
paste
on_second || journey_fail "the editor left the second photo"
find_notice
take_back
rounds=20 late_rounds=0
for round in $(seq 1 "$rounds"); do
  while :; do
    before=$(recipe)
    paste
    unseen_at=${EPOCHREALTIME/./}
    journey_wait_for notice_seen || { shot "round-$round"; journey_fail "round $round: the notice of the paste never stood"; }
    late || break
    late_rounds=$((late_rounds + 1))
    [ "$late_rounds" -le 5 ] || journey_fail "round $round: six notices were seen too late to click"
    echo "round $round: the notice was found standing $(((${EPOCHREALTIME/./} - unseen_at) / 1000)) ms after a look that missed it: the paste is taken back and made again"
    take_back
  done
  if [ $((round % 2)) = 1 ]; then fx=$ux fy=$uy; else fx=$x fy=$y; fi
  xdotool mousemove "$fx" "$fy" click 1 sleep 0.12 mousemove "$ux" "$uy" click 1
  journey_wait_for undone || { shot "round-$round"; journey_fail "round $round: the notice's Undo did not take the paste back"; }
  on_second || { shot "round-$round"; journey_fail "round $round: a click on the notice opened another photo"; }
  [ "$round" != 1 ] || shot 2-first-round
done
# The editor stays on the second photo: its title is watched for 3 s, far
# longer than a click on a cell takes to open another photo.
! journey_wait_within 3 left_second || { shot 3-left; journey_fail "a click on a notice opened another photo"; }
shot 3-undone
[ "$(exposure IMG_0001.CR2)" = "$wanted" ] || journey_fail "an Undo changed the first photo"
journey_stop
journey_card_unchanged
echo "journey passed: $rounds notices in the editor kept both clicks of each, and each Undo took ($late_rounds pastes read too late to click were taken back and made again)"
