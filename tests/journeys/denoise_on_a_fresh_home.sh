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
journey_detail_group denoise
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
journey_card_unchanged
echo "journey passed: Denoise on a fresh home produces a denoised picture"
