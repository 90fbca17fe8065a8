#!/usr/bin/env bash
# Journey: the real program started on a folder of three DNGs that hold no
# embedded preview (a bracket of grey ramps). Each cell says "Preparing
# preview…" until its picture, rendered from the RAW data with the default
# recipe, is stored in the preview caches under the file's stamp and shows.
# It checks that the three renders reach the disk cache (every tier) and,
# under Xvfb, saves screenshots of the grid and of the loupe (Return) and
# checks that the cells, the loupe and its filmstrip show the ramps.
# Usage: grid_renders_previewless_photo.sh <zelto> <zelto_bracket_dngs> <artefacts-folder>
set -euo pipefail
zelto=$1 bracket=$2 artefacts=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
"$bracket" --no-preview "$home/card" 1200 800 0.004 0.008 0.016
(cd "$home/card" && sha256sum ./*.dng > "$home/sums")
journey_start_on "$zelto" 3
started=$SECONDS
# True when the part GEOMETRY of the image holds one of the ramps: its
# bottom-right quarter is lighter than its top-left by more than 8 of 255
# levels, which a flat placeholder with its words in the middle is not.
shows_ramp() {
  local q
  read -r -a q < <(convert "$1" -crop "$2" +repage -colorspace Gray -resize '2x2!' -depth 8 gray:- | od -An -tu1)
  [ $((q[3] - q[0])) -gt 8 ]
}
if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
  import -window root "$artefacts/journey-grid-renders-previewless-photo-1-preparing.png"
fi
# The three renders land in the disk cache as the unedited rendition of every tier.
stored() { [ "$(find "$home" -name '*.jpg' -not -path "$home/card/*" 2>/dev/null | wc -l)" -ge 9 ]; }
journey_wait_for stored || journey_fail "the previewless photos got no rendered preview"
elapsed=$((SECONDS - started))
if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
  shot="$artefacts/journey-grid-renders-previewless-photo-2-rendered.png"
  # The three cells of the first row, each its ramp.
  grid_shows_ramps() {
    import -window root "$shot"
    shows_ramp "$shot" 130x130+330+65 && shows_ramp "$shot" 130x130+476+65 && shows_ramp "$shot" 130x130+622+65
  }
  journey_wait_for grid_shows_ramps || journey_fail "the grid shows no rendered pictures"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" Return
  journey_wait_for journey_titled 'IMG_0001\.dng — Zelto' || journey_fail "Return did not open the loupe"
  loupe="$artefacts/journey-grid-renders-previewless-photo-3-loupe.png"
  # The loupe's photo and the first picture of the filmstrip below it.
  loupe_shows_ramps() {
    import -window root "$loupe"
    shows_ramp "$loupe" 880x580+160+80 && shows_ramp "$loupe" 70x50+15+738
  }
  journey_wait_for loupe_shows_ramps || journey_fail "the loupe or its filmstrip shows no rendered picture"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: three previewless DNGs show rendered pictures (stored within ${elapsed} s of import)"
