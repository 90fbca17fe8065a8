#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, the
# photo opens in the editor on its Masks tab; "New Layer" ▸ "Subject"
# finds the photo's subject with the classical segmentation, adds the
# layer "Subject 1" (the panel says the selection is an estimate) and tints
# the selection on the photo; "New Layer" ▸ "Background" adds the inverted
# layer from the same selection. The catalog then holds both layers.
# Needs Xvfb and xdotool; without them it only checks the import.
# Usage: subject_mask_on_photo.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 1 '"develop.workspace": "masks"'
journey_masks_editor subject
shot 1-editor
step xdotool mousemove 960 315 click 1
shot 2-new-layer-menu
xdotool mousemove 963 560 click 1
journey_wait_for holds '$.masks[0].id' || { shot 3-subject; journey_fail "no subject layer was added"; }
[ "$(recipe '$.masks[0].name')" = "Subject 1" ] || journey_fail "the layer is named '$(recipe '$.masks[0].name')'"
[ "$(recipe '$.masks[0].shape.type')" = ai ] || journey_fail "the layer is no on-device selection"
# The selected layer is tinted red on the photo: the mast left of centre
# is, the sky right of it is not.
FUZZ=15% shot_until 3-subject "#a82828" "s > 0.2" 30x200+195+150
FUZZ=15% shot_until 3-subject "#a82828" "s < 0.01" 400x200+450+120
settled
shot 3-subject

# New Layer ▸ Background: the same selection, inverted, without computing again.
step xdotool mousemove 960 317 click 1
shot 4-new-layer-menu
xdotool mousemove 976 590 click 1
recipe_until '$.masks[1].id'
[ "$(recipe '$.masks[1].name')" = "Background 2" ] || journey_fail "the layer is named '$(recipe '$.masks[1].name')'"
[ "$(recipe '$.masks[1].shape.invert')" = 1 ] || journey_fail "the background layer is not inverted"
[ "$(recipe '$.masks[1].shape.blob')" = "$(recipe '$.masks[0].shape.blob')" ] ||
  journey_fail "the background does not use the subject's selection"
# Now the sky is tinted.
sky_tinted() {
  shot 5-background
  [ "$(journey_changed_pixels -crop 400x200+450+120 "$artefacts/journey-subject-3-subject.png" \
    "$artefacts/journey-subject-5-background.png")" -gt 40000 ]
}
journey_wait_for sky_tinted || journey_fail "the background layer does not tint the sky"
settled
shot 5-background
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: the subject of the photo and its background as mask layers"
