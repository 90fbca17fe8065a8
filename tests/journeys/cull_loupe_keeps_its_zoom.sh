#!/usr/bin/env bash
# Journey: in the real program started on a folder of three copies of one
# RAW file, G enters cull mode and Z zooms the shot to 250 %. Right moves to
# the next shot of the burst, which stays at 250 %: the stage looks as it
# did zoomed in (the shots are alike), not as it did at fit, and its badge
# still reads "250%". Under Xvfb it presses the keys and saves screenshots;
# without a display it only checks the import.
# Usage: cull_loupe_keeps_its_zoom.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 3
journey_focus "$window"

shot() { import -window root "$artefacts/journey-cull-zoom-$1.png"; }
# The middle of the stage, where the shot is drawn.
stage=600x400+300+200

journey_act xdotool key --window "$window" g || journey_fail "G showed no cull mode"
journey_wait_for journey_shows_photo "$window" "$stage" || journey_fail "cull mode shows no shot"
journey_wait_for journey_still "$window" "$stage" || journey_fail "the shot never settled"
fit=$(journey_shot "$window" "$stage")
shot 1-fit
journey_act xdotool key --window "$window" z || journey_fail "Z did not zoom the shot"
journey_wait_for journey_still "$window" "$stage" || journey_fail "the zoomed shot never settled"
zoomed=$(journey_shot "$window" "$stage")
shot 2-zoomed
journey_differ "$fit" "$zoomed" || journey_fail "Z left the shot at fit"
if command -v tesseract >/dev/null; then
  journey_find_text "$window" "$artefacts/journey-cull-zoom-2-zoomed.png" "250%" >/dev/null ||
    journey_fail "the zoomed shot has no 250% badge"
fi

# The next shot of the burst: its file name at the stage's foot changes.
foot=300x30+600+645
before=$(journey_shot "$window" "$foot")
xdotool key --window "$window" Right
next_shown() { journey_region_changed "$window" "$foot" "$before" 20; }
journey_wait_for next_shown || { shot 3-next; journey_fail "Right did not move to the next shot"; }
journey_wait_for journey_still "$window" "$stage" || journey_fail "the next shot never settled"
next=$(journey_shot "$window" "$stage")
shot 3-next
journey_differ "$next" "$fit" || journey_fail "the next shot is back at fit"
journey_differ "$next" "$zoomed" && journey_fail "the next shot shows neither fit nor the zoom it had"
if command -v tesseract >/dev/null; then
  journey_find_text "$window" "$artefacts/journey-cull-zoom-3-next.png" "250%" >/dev/null ||
    journey_fail "the next shot has no 250% badge"
fi
rm -f "$fit" "$zoomed" "$next" "$before"
journey_stop
journey_card_unchanged
echo "journey passed: the cull loupe keeps 250 % from shot to shot"
