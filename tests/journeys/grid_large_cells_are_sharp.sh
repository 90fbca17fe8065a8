#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files with the grid
# set to two columns, so that each cell is larger in device pixels than the
# 256-pixel thumbnail tier. The cells show the thumbnails first and swap in
# the 1024-pixel grid tier, made from the files' embedded previews, when it
# arrives. It checks that the grid tier reached the disk cache for the
# visible photos and, under Xvfb, saves a screenshot of the sharp cells.
# Usage: grid_large_cells_are_sharp.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults '"grid.columns": 2'
journey_card "$raw" "$copies"
journey_start_on "$zelto" "$copies"
# Grid-tier entries of the unedited renditions: <id>_0_g_<stamp>.jpg.
sharp() { [ "$(find "$home" -name '*_0_g_*.jpg' -not -path "$home/card/*" 2>/dev/null | wc -l)" -ge 2 ]; }
journey_wait_for sharp || journey_fail "the large cells never asked for the grid tier"
if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the grid never settled"
  shot="$artefacts/journey-grid-large-cells-are-sharp.png"
  import -window root "$shot"
  colours=$(convert "$shot" -crop 900x500+300+60 -format '%k' info:)
  [ "$colours" -gt 200 ] || journey_fail "the grid shows no photos ($colours colours)"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: two-column cells show the grid tier"
