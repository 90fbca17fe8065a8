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
journey_library_shown 12
journey_focus "$window"

shot() { import -window root "$artefacts/journey-toast-clicks-$1.png"; }
exposure() { journey_stored_exposure "$1"; }
edited() { awk -v e="$(exposure "$1")" 'BEGIN { exit !(e + 0 != 0) }'; }
on_second() { journey_titled 'IMG_0002\.CR2 — Zelto'; }
left_second() { ! on_second; }
# The editor stays on the second photo: its title is watched for 3 s, far
# longer than a click on a cell takes to open another photo.
stays_on_second() { on_second && ! journey_wait_within 3 left_second; }

journey_editor_on IMG_0001.CR2
journey_edit_once "Magic changed nothing" ctrl+shift+m -- edited IMG_0001.CR2
wanted=$(exposure IMG_0001.CR2)
xdotool key ctrl+alt+c
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never settled"
xdotool key Return
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never closed"
xdotool key Right
journey_wait_for on_second || journey_fail "Right did not open the second photo"
# The editor stands still while it decodes too: the paste waits for the
# status line to give the second photo's decoding time.
line() { journey_editor_line "$artefacts/journey-toast-clicks-$1.png"; }
journey_line_says 1-second 'IMG_0002\.CR2.*[0-9]+ ?ms'
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on the second photo"
pasted() { [ "$(exposure IMG_0002.CR2)" = "$wanted" ]; }
undone() { ! edited IMG_0002.CR2; }
# paste: Ctrl+Alt+V, its time ($key) kept: the notice it posts stands at
# least 9 s from then.
paste() {
  key=$EPOCHREALTIME
  xdotool key ctrl+alt+v
  journey_wait_for pasted || journey_fail "the paste did not reach the second photo (exposure $(exposure IMG_0002.CR2), wanted $wanted)"
}
paste
# The notice's text and its Undo, read off shots of the filmstrip's band
# taken while they are read (its link, blue on the dark notice, can take a
# shot or two to read); on a busy machine the reading outlasts the notice.
notice=$artefacts/journey-toast-clicks-1-pasted
journey_foot_says "$notice" "1 photo changed.*Undo" 1400x80+0+720 || journey_fail "no notice of the paste with its Undo in the shots $notice-*.ppm"
at=$(journey_texts_at "$notice.png" "1 photo changed" "Undo") || journey_fail "the notice's text and its Undo are not read in place: $(journey_read_text "$notice.png")"
rm -f "$notice"-*.ppm "$notice.stop"
{ read -r x y; read -r ux uy; } <<<"$at"
y=$((y + 720)) uy=$((uy + 720))
# A strip through the notice's words (the band was shot from y 720), to tell
# whether the notice stands.
band=$((ux - x + 120))x16+$((x - 90))+$((y - 8))
words=$(journey_scratch)
convert "$notice.png" -crop "$((ux - x + 120))x16+$((x - 90))+$((y - 728))" +repage "ppm:$words"
stands() { ! journey_region_changed root "$band" "$words" "$JOURNEY_FLICKER"; }
gone() { journey_region_changed root "$band" "$words"; }
# The clicks go while the notice surely stands: within 6 s of the paste's
# key, 3 s before it can leave. A paste read too late for that is taken back
# (Ctrl+Z, once its notice has left) and made again.
in_time() { awk -v k="$key" -v now="$EPOCHREALTIME" 'BEGIN { exit !(now - k < 6) }'; }
pastes=1
until stands && in_time; do
  [ "$pastes" -lt 5 ] || journey_fail "none of $pastes pastes' notices was seen standing within 6 s of its key"
  journey_wait_for gone || journey_fail "the notice of the paste never left"
  xdotool key ctrl+z
  journey_wait_for undone || journey_fail "Ctrl+Z did not take the paste back"
  paste
  pastes=$((pastes + 1))
  journey_wait_within 6 stands || true
done
# Both clicks at once: the notice leaves after a few seconds.
xdotool mousemove "$x" "$y" click 1 mousemove "$ux" "$uy" click 1
journey_wait_for undone || { shot 3-undone; journey_fail "the notice's Undo left the second photo at exposure $(exposure IMG_0002.CR2)"; }
stays_on_second || { shot 3-undone; journey_fail "a click on the notice's text or its Undo also opened another photo"; }
shot 3-undone
[ "$(exposure IMG_0001.CR2)" = "$wanted" ] || journey_fail "the Undo changed the first photo"
journey_stop
journey_card_unchanged
echo "journey passed: the paste's notice takes its clicks, and its Undo leaves the editor on the photo"
