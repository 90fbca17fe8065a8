#!/usr/bin/env bash
# Journey: in the real program's editor, Pick in the White Balance row and
# then a click on the photo set the white balance from that sample, and
# the status line under the photo says "White balance from sample: … K,
# tint …". That line speaks of that edit only: a click on As Shot takes it
# away, and so does a drag of Exposure after a second pick. The line is
# read back from the screenshots with tesseract, the recipe from the
# catalog. Needs Xvfb, xdotool, sqlite3 and tesseract.
# Usage: picked_white_balance_line_goes.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_on 1
q() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }
of() {  # FIELD: the stored recipe's field
  q "SELECT json_extract(recipeJSON, '\$.$1') FROM version WHERE isDefault = 1"
}
shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-wb-line-$1.png"; }
line() { journey_editor_line "$artefacts/journey-wb-line-$1.png"; }
says() { journey_line_says "$@"; }
# "X Y" in the window of TEXT in the panel of a step's screenshot: read off
# the panel alone, which the photo beside it would garble.
panel_text_at() {  # STEP TEXT
  local x y
  convert "$artefacts/journey-wb-line-$1.png" -crop 300x800+900+0 +repage "$artefacts/journey-wb-line-$1-panel.png"
  read -r x y < <(journey_text_at "$artefacts/journey-wb-line-$1-panel.png" "$2") || return 1
  echo "$((x + 900)) $y"
}
stored() {  # FIELD VALUE: true once the stored recipe's field holds VALUE
  [ "$(of "$1")" = "$2" ]
}
picked='White balance from sample: [0-9]+ K'
# Pick, then a click on the photo: tried at a few places, as a place may be
# clipped or too dark for a sample.
px="" py=""
# On a busy machine the panel may draw Pick after the step's shot: shot again.
# OCR can misread the button's one short word beside its icon ("Pek"):
# then Pick is found under its row's heading, 27 pixels above its middle.
pick_shown() {
  local x y
  shot "$1" || return 1
  panel_text_at "$1" Pick && return 0
  read -r x y < <(panel_text_at "$1" "WHITE BALANCE") || return 1
  echo "$((x - 7)) $((y + 27))"
}
pick() {  # STEP: leaves Pick's place in px and py
  local x y
  for x in 300 450 600; do
    for y in 250 400 550; do
      read -r px py < <(journey_wait_for pick_shown "$1") || journey_fail "the panel shows no Pick button"
      xdotool mousemove "$px" "$py" click 1
      journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled after Pick"
      xdotool mousemove "$x" "$y" click 1
      journey_wait_within 10 stored wb.mode custom || continue
      says "$1-picked" "$picked"
      return 0
    done
  done
  journey_fail "no place of the photo gave a white balance (the line reads '$(line "$1")')"
}

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+2
says 1-loaded 'IMG_0001.CR2.*[0-9] ms'
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled"
shot 1-loaded

# 1. A pick, then As Shot: the line goes with the pick it spoke of.
pick 1-loaded
# As Shot: the left half of the mode's segments beside Pick (its framed
# title reads badly).
xdotool mousemove $((px + 94)) "$py" click 1
journey_wait_for stored wb.mode asShot || journey_fail "As Shot left the white balance $(of wb.mode)"
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled after As Shot"
shot 2-as-shot
line 2-as-shot | grep -Eq "White balance from sample" &&
  journey_fail "after As Shot the status line still reads '$(line 2-as-shot)'"

# 2. A second pick, then a drag of Exposure: the line goes again.
pick 2-as-shot
exposure_before=$(of exposure)
read -r _ exposure_y < <(panel_text_at 2-as-shot-picked Exposure) || journey_fail "the panel shows no Exposure row"
track=$((exposure_y + 20))
xdotool mousemove 1000 "$track" mousedown 1
for x in 1020 1040 1060 1080; do xdotool mousemove "$x" "$track"; sleep 0.05; done
xdotool mouseup 1
moved() { [ "$(of exposure)" != "$exposure_before" ]; }
journey_wait_for moved || journey_fail "the Exposure drag left the exposure at $(of exposure)"
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled after the drag"
shot 3-exposure
line 3-exposure | grep -Eq "White balance from sample" &&
  journey_fail "after an Exposure change the status line still reads '$(line 3-exposure)'"
journey_stop
echo "journey passed: the picked white balance's line goes with As Shot and with the next edit"
