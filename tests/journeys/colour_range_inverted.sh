#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, the
# photo opens in the editor on its Masks tab; "New Layer" ▸ "Color Range"
# waits for a colour and a click on the red bricks along the photo's bottom
# edge picks it. "Invert selection" reads unticked; with the mask overlay
# off, the layer's Saturation dragged to -100 greys the bricks and leaves
# the blue sky; ticking "Invert selection" gives the bricks their red back
# and greys the sky, the layer staying a colour-range layer (its range
# inverted, no brush controls). Undoing every step leaves no layer, and the
# Masks panel no Deselect button. The screenshots' pixels are compared, not
# only the catalog. Needs Xvfb and xdotool; without them it only checks the
# import.
# Usage: colour_range_inverted.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 1 '"develop.workspace": "masks"'
journey_masks_editor range

# The mean chroma (0 grey to 1) of an area of a step's screenshot.
chroma() { convert "$(file "$1")" -crop "$2" +repage -colorspace HCL -channel G -separate +channel -format '%[fx:mean]' info:; }
bricks=50x12+265+651   # one brick of the parapet between two white joints
sky=120x50+30+190      # blue sky left of the mast
below() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { exit !(a < b * f) }'; }
above() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { exit !(a > b * f) }'; }
# Whether the check box of the row at height Y of a step's screenshot is
# ticked: its tick is the one light mark there. The boxes stand in one
# column, left of "Show mask overlay" (its text's middle at ox).
ticked() {
  local marks
  marks=$(convert "$(file "$1")" -crop "28x28+$((ox - 88))+$(($2 - 14))" +repage -colorspace gray -threshold 55% \
    -format '%[fx:round(mean * w * h)]' info:)
  [ "$marks" -gt 6 ]
}

# New Layer ▸ Color Range, then a click on a brick picks its colour.
colour_range_layer 2-pick
shot 3-picked
read -r ox oy < <(panel_text_at 3-picked "Show mask overlay") ||
  journey_fail "the layer shows no Show mask overlay: $(panel_reads 3-picked)"
read -r ix iy < <(panel_text_at 3-picked "Invert selection") ||
  journey_fail "the layer shows no Invert selection: $(panel_reads 3-picked)"
[ "$(recipe '$.masks[0].range.invert')" = "" ] || journey_fail "a new colour-range layer has its range inverted"
ticked 3-picked "$oy" || journey_fail "Show mask overlay, on from the start, does not read ticked (see $(file 3-picked))"

# The overlay off shows the photo itself.
step xdotool mousemove "$ox" "$oy" click 1
settled
shot 4-overlay-off
ticked 4-overlay-off "$oy" && journey_fail "Show mask overlay still reads ticked (see $(file 4-overlay-off))"
ticked 4-overlay-off "$iy" && journey_fail "Invert selection reads ticked on a new colour-range layer (see $(file 4-overlay-off))"
brick0=$(chroma 4-overlay-off "$bricks") sky0=$(chroma 4-overlay-off "$sky")
above "$brick0" 0.1 1 || journey_fail "the bricks are not coloured ($brick0)"

# The layer's Saturation row, near the end of the panel: scrolled to the end,
# found by its label, its handle dragged from the middle past the left end.
xdotool mousemove 1050 600
for _ in $(seq 1 30); do xdotool click 5; sleep 0.05; done
settled
shot 5-adjustments
read -r _ sy < <(panel_text_at 5-adjustments "Saturation") ||
  journey_fail "the layer shows no Saturation row: $(panel_reads 5-adjustments)"
xdotool mousemove 1050 $((sy + 18)) mousedown 1
for x in 1020 990 960 930 900 880; do xdotool mousemove $x $((sy + 18)); sleep 0.1; done
xdotool mouseup 1
saturated() { awk -v s="$(recipe '$.masks[0].settings.saturation')" 'BEGIN { exit !(s != "" && s <= -99) }'; }
journey_wait_for saturated || journey_fail "the layer's saturation is '$(recipe '$.masks[0].settings.saturation')'"
settled
# On a busy machine the window may stand still before the stored change is drawn.
bricks_grey() { shot 5-desaturated && below "$(chroma 5-desaturated "$bricks")" "$brick0" 0.4; }
journey_wait_for bricks_grey ||
  journey_fail "Saturation -100 left the picked bricks coloured ($brick0 → $(chroma 5-desaturated "$bricks"))"
brick1=$(chroma 5-desaturated "$bricks") sky1=$(chroma 5-desaturated "$sky")
above "$sky1" "$sky0" 0.8 || journey_fail "Saturation -100 greyed the sky outside the colour ($sky0 → $sky1)"

# Back up to Invert selection, ticked: the bricks keep their red, the rest greys.
panel_top
shot 6-top
read -r ix iy < <(panel_text_at 6-top "Invert selection") ||
  journey_fail "the layer shows no Invert selection: $(panel_reads 6-top)"
step xdotool mousemove "$ix" "$iy" click 1
recipe_until '$.masks[0].range.invert'
settled
sky_grey() { shot 7-inverted && below "$(chroma 7-inverted "$sky")" "$sky0" 0.4; }
journey_wait_for sky_grey || journey_fail "inverted, the sky kept its colour ($sky0 → $(chroma 7-inverted "$sky"))"
ticked 7-inverted "$iy" || journey_fail "Invert selection does not read ticked (see $(file 7-inverted))"
brick2=$(chroma 7-inverted "$bricks") sky2=$(chroma 7-inverted "$sky")
above "$brick2" "$brick0" 0.8 || journey_fail "inverted, the picked bricks lost their colour ($brick0 → $brick2)"
below "$sky2" "$sky0" 0.4 || journey_fail "inverted, the sky kept its colour ($sky0 → $sky2)"
[ "$(recipe '$.masks[0].invert')" = 1 ] && [ "$(recipe '$.masks[0].shape')" = "" ] ||
  journey_fail "the layer is no longer a colour-range layer: $(recipe '$.masks[0]')"
[ -n "$(recipe '$.masks[0].range.color.hue')" ] || journey_fail "the layer lost its colour: $(recipe '$.masks[0]')"
panel 7-inverted
panel_reads 7-inverted | grep -q "Invert selection" || journey_fail "the panel does not read: $(panel_reads 7-inverted)"
if panel_reads 7-inverted | grep -Eq "Brush size|Clear Strokes|Drag on the photo"; then
  journey_fail "the inverted colour-range layer shows brush controls: $(panel_reads 7-inverted)"
fi

# Every step undone: no layer is left, and no Deselect.
for _ in 1 2 3 4 5 6; do
  [ -z "$(recipe '$.masks[0].id')" ] && break
  step xdotool key --window "$window" ctrl+z
done
[ -z "$(recipe '$.masks[0].id')" ] || journey_fail "undo left the layer: $(recipe '$.masks')"
settled
shot 8-no-layer
panel 8-no-layer
panel_reads 8-no-layer | grep -q "New Layer" || journey_fail "the panel does not read: $(panel_reads 8-no-layer)"
if panel_reads 8-no-layer | grep -q "Deselect"; then
  journey_fail "the Masks panel keeps Deselect with no layer: $(panel_reads 8-no-layer)"
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: a colour-range layer inverted keeps its colour and changes the rest"
