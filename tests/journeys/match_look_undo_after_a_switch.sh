#!/usr/bin/env bash
# Journey: in the editor on a dark photo, Photo ▸ Match Look… to a photo 3 EV
# brighter (a bracket of grey ramps, 1/250 s and 1/31 s: the match measures
# photos as shot, not as edited), Match; a click on
# the filmstrip opens another photo at an instant that moves from round to
# round, from as the sheet closes to after the batch's notice; then the
# notice's Undo, or every other round Photo ▸ Undo Batch Edit (Ctrl+Alt+Z)
# pressed at once after the click (again once the notice shows, when it came
# while the batch still ran).
# After each round every photo's stored recipe is what it was before the
# match, and the undo's notice never says "edited since". The recipes are
# read from the catalog.
# Usage: match_look_undo_after_a_switch.sh <zelto> <zelto_bracket_dngs> <artefacts-folder> [rounds]
set -euo pipefail
zelto=$1 bracket=$2 artefacts=$3 rounds=${4:-20}
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_home
"$bracket" "$home/card" 1600 1200 0.004 0.032 0.004 0.004
(cd "$home/card" && sha256sum ./*.dng >"$home/sums")
journey_start_on "$zelto" 4
journey_needs_xdotool
journey_grid_ready || journey_fail "the grid shows no photo"
journey_focus "$window"

name=journey-match-look-undo
shot() { import -window root "$artefacts/$name-$1.png"; }
# Every version's recipe, one line each: what each round must leave as it found.
recipes() { journey_query "SELECT v.id || ' ' || ifnull(v.recipeJSON, '') FROM version v ORDER BY v.id"; }
exposure() { journey_stored_exposure "$1"; }
on() { journey_titled "${1//./\\.} — Zelto"; }

# The filmstrip's cells, 88 pixels apart from x 9, their middles at y 763.
cell() { echo "$((51 + 88 * ($1 - 1))) 763"; }
# A click on cell N (then KEYS, when given), the pointer then moved off the
# cells: their tips would come over the notices.
click_cell() {
  local cx cy
  read -r cx cy < <(cell "$1")
  shift
  xdotool mousemove "$cx" "$cy" click 1
  [ -z "${1:-}" ] || xdotool key "$@"  # a key takes every word after it: a command of its own
  xdotool mousemove 600 300
}
# open_cell N FILE: a click on cell N until the editor shows FILE (a click as
# the sheet closes can reach its shade).
open_cell() {
  local tries=0
  until journey_wait_within 3 on "$2"; do
    tries=$((tries + 1))
    [ "$tries" -le 10 ] || journey_fail "clicks on cell $1 did not open $2"
    click_cell "$1"
  done
}
since() { awk -v t="$1" -v now="$EPOCHREALTIME" 'BEGIN { printf "%.2f", now - t }'; }
settled() { journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled on $1"; }
# The sheet's status line reads PATTERN; it lies below the "Reference"
# caption, whose place ($rx $ry) is read once.
sheet_says() {
  import -window root -crop "360x30+$((rx - 440))+$((ry + 440))" +repage "$artefacts/$name-status.png" &&
    journey_read_text "$artefacts/$name-status.png" | grep -Eq "$1"
}

journey_editor_on IMG_0001.dng
# Each photo in play is left once by the editor first, which stores its
# recipe: the rounds compare the stored forms.
open_cell 3 IMG_0003.dng && settled IMG_0003.dng
open_cell 1 IMG_0001.dng && settled IMG_0001.dng

# The Photo menu's row and the sheet's first reference cell, found once.
journey_act xdotool mousemove --window "$window" 130 12 click 1 || journey_fail "the Photo menu did not open"
shot 0-menu
read -r mx my < <(journey_text_at "$artefacts/$name-0-menu.png" "Match Look...") ||
  journey_fail "no Match Look in the Photo menu: $(journey_read_text "$artefacts/$name-0-menu.png")"
xdotool key Escape
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the menu never closed"

# The shots a notice was looked for in go with a failure too.
fail() { rm -f "$artefacts/$name"-*.ppm "$artefacts/$name"-*.stop; journey_fail "$1"; }
passed=0 failed=0
for round in $(seq 1 "$rounds"); do
  # The click comes from 0 to 1.6 s after Match, in steps over the rounds.
  delay=$(awk -v r="$round" -v n="$rounds" 'BEGIN { printf "%.3f", n < 2 ? 0.3 : 1.6 * (r - 1) / (n - 1) }')
  by=$([ $((round % 2)) = 1 ] && echo "the notice's Undo" || echo "Ctrl+Alt+Z")
  before=$(recipes)
  journey_act xdotool mousemove --window "$window" 130 12 click 1 || journey_fail "the Photo menu did not open"
  xdotool mousemove "$mx" "$my" click 1
  if [ -z "${rx:-}" ]; then
    # Its caption, read in the sheet's top right (read whole, the screen reads as a picture).
    at=$(journey_find_text_within root "$artefacts/$name-1-sheet.png" 300x40+620+190 Reference) ||
      journey_fail "the Match Look sheet never showed"
    read -r rx ry <<<"$at"
  fi
  # The first reference, IMG_0002.dng (3 EV brighter), below the "Reference" caption.
  journey_wait_for sheet_says "reference|Ready" || journey_fail "the Match Look sheet never showed its status"
  xdotool mousemove $((rx + 13)) $((ry + 59)) click 1
  journey_wait_for sheet_says "Ready" || journey_fail "round $round: the sheet never got ready: $(journey_read_text "$artefacts/$name-status.png")"
  xdotool key Return
  matched_at=$EPOCHREALTIME
  # The instant of the switch is what the rounds vary: a pause placed on
  # purpose, not a wait for something.
  sleep "$delay"
  if [ "$by" = "Ctrl+Alt+Z" ]; then
    # The undo asked at once after the click, while the editor may still be
    # saving the photo it left.
    click_cell 3 ctrl+alt+z
  else
    click_cell 3
  fi
  clicked=$(since "$matched_at")
  open_cell 3 IMG_0003.dng
  noticed=$SECONDS
  notice=$artefacts/$name-2-notice
  journey_foot_says "$notice" "Undid Match Look\|1 photo changed" 800x80+400+720 ||
    fail "round $round: no notice of the match (exposure $(exposure IMG_0001.dng))"
  seen=$(since "$matched_at") stored=$(exposure IMG_0001.dng)
  rm -f "$notice"-*.ppm "$notice.stop"
  undone=$artefacts/$name-3-undone
  if journey_read_text "$notice.png" | grep -q "Undid Match Look"; then
    cp "$notice.png" "$undone.png"
  else
    # The match's notice: its Undo, or the key again when it came during the batch.
    if [ "$by" = "Ctrl+Alt+Z" ] || [ $((SECONDS - noticed)) -gt 5 ] ||
       ! at=$(journey_text_at "$notice.png" Undo); then
      by="Ctrl+Alt+Z"
      xdotool key ctrl+alt+z
    else
      read -r ux uy <<<"$at"
      xdotool mousemove $((ux + 400)) $((uy + 720)) click 1
    fi
    journey_foot_says "$undone" "Undid Match Look" 800x80+400+720 ||
      fail "round $round: no notice of the undo ($by; exposure $(exposure IMG_0001.dng))"
  fi
  said=$(journey_read_text "$undone.png")
  rm -f "$undone"-*.ppm "$undone.stop"
  # The next round starts once this notice has gone: a strip through its
  # words, which stand about x 600 (150 of their pixels changed: the notice
  # is about as dark as the ground).
  words=$(journey_scratch)
  convert "$undone.png" -crop 240x24+80+38 +repage "ppm:$words"
  restored() { [ "$(recipes)" = "$before" ]; }
  if journey_wait_within 10 restored && ! grep -q "edited since" <<<"$said"; then
    passed=$((passed + 1))
    echo "round $round: the click ${clicked} s after Match, the notice read ${seen} s after (IMG_0001.dng then at exposure $stored), undone by $by: restored, the notice read: $said"
  else
    failed=$((failed + 1))
    cp "$undone.png" "$artefacts/$name-failed-$round.png"
    echo "round $round: the click ${clicked} s after Match, the notice read ${seen} s after (IMG_0001.dng then at exposure $stored), undone by $by: FAILED: the notice read '$said'; IMG_0001.dng at exposure $(exposure IMG_0001.dng)"
  fi
  gone() { journey_region_changed root 240x24+480+758 "$words" 150; }
  journey_wait_for gone || fail "the notice of the undo never left"
  rm -f "$words"
  open_cell 1 IMG_0001.dng && settled IMG_0001.dng
  if [ "$(recipes)" != "$before" ]; then
    # A failed round left the photo matched: Reset All Adjustments, then the next round.
    xdotool key ctrl+alt+r
    reset() { [ "$(recipes)" = "$before" ]; }
    journey_wait_for reset || journey_fail "Reset All Adjustments did not take the match back"
  fi
done
journey_stop
journey_card_unchanged
echo "$passed of $rounds rounds restored every photo"
[ "$failed" = 0 ] || { echo "journey failed: $failed of $rounds rounds left a photo matched or said it was edited since"; exit 1; }
echo "journey passed: each match undone after a switch of photo leaves every photo as it was"
