#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, the
# photo opens in the editor on its Masks tab. "New Layer" ▸ "Color Range",
# a click on the bricks and Tolerance 180 select every coloured pixel, the
# mask overlay tinting them; "Add to Selection" ▸ "Add" ▸ "Radial Gradient"
# adds the ellipse in the middle of the photo to the selection, tinted as
# well. A "Luminance Range" layer From 0 To 100 selects the whole photo;
# "Add to Selection" ▸ "Subtract" ▸ "Radial Gradient" takes the ellipse out
# of it while the trees around stay tinted. The screenshots' pixels are compared,
# not only the catalog. Needs Xvfb and xdotool; without them it only checks
# the import.
# Usage: range_components.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 1 '"develop.workspace": "masks"'
journey_masks_editor components

# How red the overlay's tint makes an area of a step's screenshot: the mean
# of red less green (the tint is red 1, green 0.15 at 55 %).
redness() { convert "$(file "$1")" -crop "$2" +repage -fx 'r - g' -format '%[fx:mean]' info:; }
middle=60x40+420+360   # the middle of the photo, inside the ellipse a new radial component draws
forest=100x30+40+560   # the trees at the lower left, outside it
# An area is tinted as the trees are (selected) or far less (not selected);
# the trees, coloured and outside every ellipse, are tinted throughout.
tinted() { awk -v a="$(redness "$1" "$2")" -v f="$(redness "$1" "$forest")" 'BEGIN { exit !(a > 0.6 * f) }'; }
untinted() { awk -v a="$(redness "$1" "$2")" -v f="$(redness "$1" "$forest")" 'BEGIN { exit !(a < 0.4 * f) }'; }
# Drags the slider under the label at (X, Y) of the panel to its end at TO.
drag_slider() {
  xdotool mousemove "$1" $(($2 + 18)) mousedown 1
  for x in $(seq "$1" $((($3 - $1) / 4)) "$3"); do xdotool mousemove "$x" $(($2 + 18)); sleep 0.1; done
  xdotool mouseup 1
}
# Scrolls the panel down from its top, a few rows at a time, until the
# label TEXT stands in it with room for its slider below; prints "X Y".
scroll_to() {
  local at x y
  xdotool mousemove 1050 600
  for _ in $(seq 1 30); do xdotool click 4; sleep 0.02; done
  for _ in $(seq 1 12); do
    settled
    shot "$1"
    if at=$(panel_text_at "$1" "$2"); then
      read -r x y <<<"$at"
      [ "$y" -lt 690 ] && { echo "$x $y"; return 0; }
    fi
    for _ in 1 2 3; do xdotool click 5; sleep 0.05; done
  done
  return 1
}
# set_limit STEP LABEL FROM TO PATH CONDITION VALUE: the slider under LABEL
# (scrolled to, shot as STEP) dragged from x FROM to TO until the recipe's
# PATH, v, meets the awk CONDITION (the slider at VALUE); the panel is then
# scrolled back to its top.
set_limit() {
  local y
  read -r _ y < <(scroll_to "$1" "$2") || journey_fail "the layer shows no $2: $(panel_reads "$1")"
  drag_slider "$3" "$y" "$4"
  journey_wait_for meets "$5" "$6" || journey_fail "$2 is '$(recipe "$5")', not $7"
  panel_top
}
meets() { awk -v v="$(recipe "$1")" "BEGIN { exit !(v != \"\" && ($2)) }"; }
# Opens the layer's "Add to Selection" menu and chooses, by keyboard, the
# submenu of row OP (1 Add, 2 Subtract, 3 Intersect) and its Radial Gradient.
add_radial() {
  local x y
  settled
  shot "$1"
  read -r x y < <(panel_text_at "$1" "Add to Selection") ||
    journey_fail "the layer shows no Add to Selection: $(panel_reads "$1")"
  step xdotool mousemove "$x" "$y" click 1
  settled
  for _ in $(seq 1 "$2"); do xdotool key Down; sleep 0.2; done
  xdotool key Right
  sleep 0.3
  xdotool key Down Return  # the submenu opens on its first row, Linear Gradient
}

# New Layer ▸ Color Range, a click on a brick picks its colour, Tolerance 180.
colour_range_layer 2-pick
set_limit 2-limits Tolerance 1150 1270 '$.masks[0].range.color.tolerance' 'v >= 179.5' 180
shot 3-colour
awk -v f="$(redness 3-colour "$forest")" 'BEGIN { exit !(f > 0.12) }' ||
  journey_fail "Tolerance 180 leaves the trees untinted ($(redness 3-colour "$forest"), see $(file 3-colour))"

# Add ▸ Radial Gradient: the ellipse joins the selection.
add_radial 4-menu 1
recipe_until '$.masks[0].components[0].id'
[ "$(recipe '$.masks[0].components[0].shape.type')" = radialGradient ] && [ -z "$(recipe '$.masks[0].components[0].op')" ] ||
  journey_fail "the component is not an added radial gradient: $(recipe '$.masks[0].components[0]')"
added() { shot 5-added && tinted 5-added "$middle"; }
journey_wait_for added ||
  journey_fail "Add ▸ Radial Gradient left the ellipse out of the selection ($(redness 5-added "$middle"), see $(file 5-added))"

# New Layer ▸ Luminance Range, From 0 To 100: the whole photo.
panel_top
step xdotool mousemove 960 315 click 1
read -r lx ly < <(journey_find_text_within root "$(file 7-kinds)" 300x400+880+280 "Luminance Range") ||
  journey_fail "the New Layer menu offers no Luminance Range"
step xdotool mousemove "$lx" "$ly" click 1
recipe_until '$.masks[1].range.luminance.min'
settled
set_limit 8-limits From 1000 860 '$.masks[1].range.luminance.min' 'v <= 0.005' 0
shot 9-all
tinted 9-all "$middle" || journey_fail "From 0 To 100 does not select the whole photo (see $(file 9-all))"

# Subtract ▸ Radial Gradient: the ellipse leaves the selection, the trees stay.
add_radial 10-menu 2
recipe_until '$.masks[1].components[0].id'
[ "$(recipe '$.masks[1].components[0].shape.type')" = radialGradient ] && [ "$(recipe '$.masks[1].components[0].op')" = subtract ] ||
  journey_fail "the component is not a subtracted radial gradient: $(recipe '$.masks[1].components[0]')"
removed() { shot 11-subtracted && untinted 11-subtracted "$middle"; }
journey_wait_for removed ||
  journey_fail "Subtract ▸ Radial Gradient left the ellipse selected ($(redness 11-subtracted "$middle"), see $(file 11-subtracted))"
awk -v f="$(redness 11-subtracted "$forest")" -v g="$(redness 9-all "$forest")" 'BEGIN { exit !(f > 0.8 * g) }' ||
  journey_fail "subtracting the ellipse took the trees out ($(redness 9-all "$forest") → $(redness 11-subtracted "$forest"))"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: a component on a range layer adds to or removes from what the range selects"
