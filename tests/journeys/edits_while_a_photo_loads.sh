#!/usr/bin/env bash
# Journey: in the editor, what the photographer does the moment the next
# photo is chosen, while it still decodes, lands on that photo. While the
# photo loads, the panel never shows the Exposure of the photo left; Paste
# Settings (Ctrl+Alt+V) pressed right after Right is in the catalog and in
# the panel once the photo shows; a Contrast drag made while the photo
# loads is stored (or refused in words on the status line). The panel's
# Exposure row and the status line are read back with tesseract; each
# step counts only when the status line still said the photo was loading
# as the step ended, and is tried again otherwise. Needs Xvfb, xdotool,
# sqlite3 and tesseract.
# Usage: edits_while_a_photo_loads.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_on 2
q() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }
of() {  # PHOTO FIELD: the stored recipe's field of IMG_000PHOTO.CR2
  q "SELECT json_extract(recipeJSON, '\$.$2') FROM version
     WHERE imageID = (SELECT id FROM image WHERE fileName = 'IMG_000$1.CR2') AND isDefault = 1"
}
shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-loading-$1.png"; }
line() { journey_editor_line "$artefacts/journey-loading-$1.png"; }
loaded() { line "$1" | grep -q "IMG_000$2.CR2.*[0-9] ms"; }
# The panel's Exposure row, found once by its label; its value as the panel
# writes it, read at three times its size without the point, which a read
# of the thin row may drop ("+1.15" gives "+115").
row_y=""
digits() { tr -d '.' <<<"$1"; }
exposure_text() {
  local scaled
  scaled=$(journey_scratch)
  convert "$artefacts/journey-loading-$1.png" -crop "300x26+900+$((row_y - 13))" +repage \
    "$artefacts/journey-loading-$1-exposure.png"
  convert "$artefacts/journey-loading-$1-exposure.png" -resize 300% "pnm:$scaled"
  tesseract "$scaled" - 2>/dev/null | grep -oE '[-+][0-9.]+ ?EV' | head -1 | tr -d '. EV'
  rm -f "$scaled"
}
until_loaded() {  # STEP PHOTO: screenshots until the status line says the photo has loaded
  for _ in $(seq 1 "$JOURNEY_WAIT_LIMIT"); do
    shot "$1"
    loaded "$1" "$2" && return 0
    sleep 1
  done
  journey_fail "photo $2 never loaded: the status line reads '$(line "$1")'"
}

# The first photo in the editor, with an exposure of Magic's.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+2
until_loaded 1-first 1
edited() { [ -n "$(of 1 exposure)" ] && [ "$(of 1 exposure)" != 0 ]; }
for _ in $(seq 1 10); do
  xdotool key --window "$window" ctrl+shift+m
  journey_wait_within 5 edited && break
done
edited || journey_fail "Magic gave the first photo no exposure"
wanted=$(digits "$(printf '%+.2f' "$(of 1 exposure)")")
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled"
# On a busy machine the panel may be drawn after a shot: shot again.
exposure_row() { shot 2-edited && journey_text_at "$artefacts/journey-loading-2-edited.png" Exposure; }
read -r _ row_y < <(journey_wait_for exposure_row) || journey_fail "the panel shows no Exposure row"
[ "$(exposure_text 2-edited)" = "$wanted" ] || journey_fail "the panel's Exposure reads '$(exposure_text 2-edited)', not $wanted"

# A step: the keys or the drag, then screenshots until the status line
# names the photo, and that line still saying the photo loads (else it is
# tried again). On a busy machine the first shots may still show the photo
# left, whose line says nothing of the step.
names() { line "$1" | grep -q "IMG_000$2\.CR2\|this photo"; }
during_load() {  # STEP PHOTO ACTION...
  local step=$1 photo=$2
  shift 2
  "$@"
  for _ in $(seq 1 "$JOURNEY_WAIT_LIMIT"); do
    shot "$step"
    if names "$step" "$photo"; then ! loaded "$step" "$photo"; return; fi
    sleep 0.2
  done
  return 1
}
back_and_forth() {  # the photo open is left for the other and back, loaded each time
  xdotool key --window "$window" "$1"
  until_loaded "$2" "$3"
}

# 1. While the second photo loads, its panel never shows the first photo's Exposure.
seen_loading=""
for try in 1 2 3; do
  step_right() { xdotool key --window "$window" Right; }
  if during_load "3-right-$try" 2 step_right; then
    seen_loading=1
    for i in 1 2 3 4 5; do
      shot "3-right-$try-$i"
      [ "$(exposure_text "3-right-$try-$i")" != "$wanted" ] ||
        journey_fail "while the second photo loads, its panel shows the first photo's Exposure $wanted (step 3-right-$try-$i)"
      loaded "3-right-$try-$i" 2 && break
    done
  fi
  until_loaded "3-right-$try-done" 2
  [ -n "$seen_loading" ] && break
  back_and_forth Left "3-back-$try" 1
done
[ -n "$seen_loading" ] || journey_fail "the second photo loaded before a screenshot could show it loading"

# 2. Copy the first photo's settings; Right and at once Paste Settings.
back_and_forth Left 4-first 1
xdotool key --window "$window" ctrl+alt+c
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never settled"
xdotool key --window "$window" Return
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never closed"
pasted_loading=""
for try in 1 2 3; do
  right_and_paste() { xdotool key --window "$window" Right ctrl+alt+v; }
  during_load "5-paste-$try" 2 right_and_paste && pasted_loading=1
  until_loaded "5-paste-$try-done" 2
  [ -n "$pasted_loading" ] && break
  back_and_forth Left "5-back-$try" 1
done
[ -n "$pasted_loading" ] || journey_fail "the second photo loaded before the paste could be made during its load"
stored_paste() { [ "$(digits "$(printf '%+.2f' "$(of 2 exposure)")")" = "$wanted" ]; }
journey_wait_for stored_paste || journey_fail "the paste made while the photo loaded is not in the catalog (exposure '$(of 2 exposure)', wanted $wanted)"
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled"
shot 6-pasted
[ "$(exposure_text 6-pasted)" = "$wanted" ] ||
  journey_fail "once loaded, the panel's Exposure reads '$(exposure_text 6-pasted)', not the pasted $wanted"

# 3. Left, and at once a drag of Contrast to the right end of its track.
contrast_before=$(of 1 tone.contrast)
contrast_row() { shot 6-pasted && journey_text_at "$artefacts/journey-loading-6-pasted.png" Contrast; }
read -r _ contrast_y < <(journey_wait_for contrast_row) || journey_fail "the panel shows no Contrast row"
track=$((contrast_y + 20))
dragged_loading=""
for try in 1 2 3; do
  left_and_drag() {
    xdotool key --window "$window" Left
    xdotool mousemove 960 "$track" mousedown 1
    for x in 1000 1040 1080 1120 1160; do xdotool mousemove "$x" "$track"; sleep 0.05; done
    xdotool mouseup 1
  }
  refused=""
  during_load "7-drag-$try" 1 left_and_drag && dragged_loading=1
  # The words of a refusal stand at most until the photo has loaded: each
  # shot until then is read for them.
  for _ in $(seq 1 "$JOURNEY_WAIT_LIMIT"); do
    line "7-drag-$try" | grep -q "still being read" && refused=1
    loaded "7-drag-$try" 1 && break
    sleep 0.2
    shot "7-drag-$try"
  done
  until_loaded "7-drag-$try-done" 1
  [ -n "$dragged_loading" ] && break
  back_and_forth Right "7-back-$try" 2
done
[ -n "$dragged_loading" ] || journey_fail "the first photo loaded before the drag could be made during its load"
contrast_moved() { [ "$(of 1 tone.contrast)" != "$contrast_before" ]; }
if [ -z "$refused" ]; then
  journey_wait_for contrast_moved ||
    journey_fail "the Contrast drag made while the photo loaded left no edit and no word (contrast $(of 1 tone.contrast))"
fi
shot 8-dragged
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: a paste and a drag made while a photo loads land on it, and its panel never shows the photo left"
