#!/usr/bin/env bash
# Journey: the real program started on a folder of three DNGs that hold no
# embedded preview (a bracket of grey ramps). Each cell says "Preparing
# preview…" until its picture, rendered from the RAW data with the default
# recipe, is stored in the preview caches under the file's stamp and shows.
# It checks that the three renders reach the disk cache (every tier) and,
# under Xvfb, saves a screenshot of the grid and checks that the cells show
# their ramps.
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
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the grid never settled"
  shot="$artefacts/journey-grid-renders-previewless-photo-2-rendered.png"
  import -window root "$shot"
  # Each ramp holds many grey levels; a flat placeholder only a few.
  colours=$(convert "$shot" -crop 900x400+0+60 -format '%k' info:)
  [ "$colours" -gt 60 ] || journey_fail "the grid shows no rendered pictures ($colours colours)"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: three previewless DNGs show rendered pictures (stored within ${elapsed} s of import)"
