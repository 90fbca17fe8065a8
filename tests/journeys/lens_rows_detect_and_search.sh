#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, the
# photo opens in the editor with the Lens & Profile group open; "Detect
# Lens" finds the lens of the photo in the installed lens database, the
# status line names it, "profile set" shows and the corrected picture
# differs from the one before; undo takes the profile away again, and a
# search of the lens database for the lens lists it, and picking the row
# sets the profile once more. The catalog then holds the lens profile.
# Needs Xvfb and xdotool; without them it only checks the import.
# Usage: lens_rows_detect_and_search.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults '"develop.workspace": "adjust", "develop.collapsedSections": "light,colour,detail,effects"'
journey_card "$raw" 1
journey_start_on "$zelto" 1
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  journey_stop
  echo "journey skipped: no display or no xdotool to drive the window"
  exit 0
fi

journey_edit_screens lens
lacks() { [ -z "$(recipe "$1")" ]; }
settled() { journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the window never settled"; }
step() { journey_act "$@" || journey_fail "no answer to: ${*:2}"; }

journey_grid_ready || journey_fail "the grid shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
for _ in 1 2 3 4 5; do
  xdotool key --window "$window" d
  TRIES=20 seen 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122 && break
done
shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
settled
shot 1-editor
photo=870x580+15+100
# "Detect Lens": the lens of the photo is found, "profile set" shows in green
# and the corrected picture differs from the uncorrected one.
xdotool mousemove 951 531 click 1
journey_wait_for holds '$.lens.profile' || journey_fail "Detect Lens stored no lens profile"
[ "$(recipe '$.lens.enabled')" = 1 ] || journey_fail "the detected profile is not applied"
FUZZ=15% shot_until 2-detected "#34c759" "s > 0.01" 120x24+995+520
corrected() {
  shot 2-detected
  # The correction moves the photo's edges by a few pixels: a few thousand change.
  [ "$(journey_changed_pixels -crop "$photo" "$artefacts/journey-lens-1-editor.png" "$artefacts/journey-lens-2-detected.png")" -gt 3000 ]
}
journey_wait_for corrected || journey_fail "the picture did not change with the lens correction"
settled
shot 2-detected

# Undo takes the profile away, and the mark with it.
xdotool key --window "$window" ctrl+z
journey_wait_for lacks '$.lens.profile' || journey_fail "undo left the lens profile"
FUZZ=15% shot_until 3-undone "#34c759" "s < 0.002" 120x24+995+522
# The picture loses the correction too (on a busy machine its render comes
# well after the mark goes): the shot the chosen lens is compared with.
uncorrected() {
  shot 3-undone
  [ "$(journey_changed_pixels -crop "$photo" "$artefacts/journey-lens-2-detected.png" "$artefacts/journey-lens-3-undone.png")" -gt 3000 ]
}
journey_wait_for uncorrected || journey_fail "the picture kept the lens correction after undo"
settled
shot 3-undone

# A search of the lens database lists the lens; its row sets the profile again.
xdotool mousemove 1048 587 click 1
xdotool type --delay 50 "18-55"
xdotool key Return
settled
shot 4-results
# The row of the lens the photo was taken with, found by its name: the
# installed lens database decides which lenses match and in what order.
# (OCR sometimes reads the "f/" of the aperture as "/" or drops it.)
lens="Canon EF-S 18-55mm f/3.5-5.6"
read -r row_x row_y < <(journey_line_at "$artefacts/journey-lens-4-results.png" '^Canon EF-S ?18-55mm (f?/)?3[.,]5-5[.,]6$') ||
  journey_fail "the search lists no row '$lens': $(journey_read_text "$artefacts/journey-lens-4-results.png")"
xdotool mousemove "$row_x" "$row_y" click 1
journey_wait_for holds '$.lens.profile' || journey_fail "the chosen lens stored no profile"
[ "$(recipe '$.lens.profile.lensModel')" = "$lens" ] ||
  journey_fail "the chosen lens is '$(recipe '$.lens.profile.lensModel')', not '$lens'"
FUZZ=15% shot_until 5-chosen "#34c759" "s > 0.01" 120x24+995+520
chosen() {
  shot 5-chosen
  [ "$(journey_changed_pixels -crop "$photo" "$artefacts/journey-lens-3-undone.png" "$artefacts/journey-lens-5-chosen.png")" -gt 3000 ]
}
journey_wait_for chosen || journey_fail "the picture did not change with the chosen lens"
settled
shot 5-chosen
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: Detect Lens, undo, and a lens picked from the lens database search each change the picture"
