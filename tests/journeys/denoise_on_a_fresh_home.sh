#!/usr/bin/env bash
# Journey: on a fresh home, where no denoise model is installed, the
# photographer types 60 into Detail ▸ Denoise: the denoise runs (through
# its classical stand-in), its result reaches the denoise cache, the panel
# says the result is an estimate and no error is shown, and the picture
# changes. Under Xvfb it saves screenshots of the photo before and after,
# at 100 %.
# Usage: denoise_on_a_fresh_home.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults '"develop.workspace": "adjust"'
journey_card "$raw" 1
journey_start_on "$zelto" 1
journey_needs_xdotool
journey_edit_screens denoise

journey_grid_ready || journey_fail "the grid shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
editor_open() { journey_titled 'IMG_[0-9]+\.CR2 — Zelto'; }
open_editor() { xdotool key --window "$window" d; journey_wait_within 5 editor_open; }
journey_wait_for open_editor || journey_fail "D did not open the editor"
shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
# The Detail group, near the end of the Adjust tab: scrolled down to it.
xdotool mousemove 1050 600
for _ in $(seq 1 12); do xdotool click 5; sleep 0.05; done
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the panel never settled"
# Actual pixels in the middle of the photo, where the noise shows.
xdotool mousemove 450 400 click --repeat 2 --delay 80 1
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the zoomed photo never settled"
shot 2-before
# A click on Denoise's value opens its text field.
xdotool mousemove 1157 325 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type 60
xdotool key Return
recipe_until '$.detail.denoise'
[ "$(recipe '$.detail.denoise')" = 60.0 ] || [ "$(recipe '$.detail.denoise')" = 60 ] ||
  journey_fail "Denoise is $(recipe '$.detail.denoise'), not 60"
cached() { [ -n "$(find "$XDG_CACHE_HOME/Zelto/denoise" -name '*.zdn' 2>/dev/null | head -1)" ]; }
started=$SECONDS
journey_wait_within 600 cached || journey_fail "no denoised picture reached the denoise cache"
echo "the denoised picture was in the cache $((SECONDS - started)) s after Return"
# Noise is a few levels: pixels that moved by more than 1 % of the range.
# The cached picture is drawn after it is read back and rendered, which on a
# busy machine comes well after the file: wait for the view to change.
denoised_shown() {
  shot 3-denoised
  pixels=$(compare -metric AE -fuzz 1% -crop 740x500+30+110 "$artefacts/journey-denoise-2-before.png" \
    "$artefacts/journey-denoise-3-denoised.png" null: 2>&1 | awk '{ printf "%d", $1 }' || true)
  [ "${pixels:-0}" -gt 1000 ]
}
journey_wait_for denoised_shown || journey_fail "the denoised picture looks like the plain one ($pixels pixels changed)"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the denoised photo never settled"
denoised_shown || journey_fail "the settled picture looks like the plain one ($pixels pixels changed)"
echo "the denoise changed $pixels pixels of the photo"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: Denoise on a fresh home produces a denoised picture"
