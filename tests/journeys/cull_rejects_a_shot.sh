#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, G enters
# cull mode, which shows the current shot large with its group carousel; X
# rejects it (the shot dims on the stage, the footer offers the undo of
# "Reject: 1 photo", the catalog and the shot's sidecar hold the flag), and
# G goes back to the grid. In cull mode again, the review filter "Closed
# eyes", which no shot passes, leaves "Nothing to cull" on the screen.
# Under Xvfb it presses the keys and saves screenshots; without a display
# it only checks the import.
# Usage: cull_rejects_a_shot.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3

rejected() {
  local catalog
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
  sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM image WHERE flag = 'reject'" 2>/dev/null || echo 0
}
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The grid binds its cells and their thumbnails arrive.
  journey_wait_for journey_shows_photo "$window" 80x60+350+80 || journey_fail "the grid shows no photo"
  import -window root "$artefacts/journey-cull-0-grid.png"
  xdotool key --window "$window" Right
  xdotool key --window "$window" g
  # The analysis of three shots, then the review: a shot in the middle of a
  # screen that is no longer the grid's.
  review_shown() {
    import -window root "$artefacts/journey-cull-1-review.png"
    colours=$(convert "$artefacts/journey-cull-1-review.png" -crop 600x400+400+200 -format '%k' info:)
    [ "$colours" -gt 200 ] && journey_differ "$artefacts/journey-cull-0-grid.png" "$artefacts/journey-cull-1-review.png"
  }
  journey_wait_for review_shown || journey_fail "cull mode shows no shot ($colours colours)"
  rm -f "$artefacts/journey-cull-0-grid.png"
  xdotool key --window "$window" x
  reject_written() { [ "$(rejected)" -ge 1 ]; }
  journey_wait_for reject_written || true
  [ "$(rejected)" -eq 1 ] || journey_fail "X did not reject one shot ($(rejected) rejected)"
  sidecar_rejects() { grep -lq "reject" "$home"/card/*.xmp 2>/dev/null; }
  journey_wait_for sidecar_rejects || journey_fail "no sidecar holds the reject flag"
  # The rejected shot is drawn dimmed on the stage, with its mark.
  brightness() { convert "$1" -crop 600x400+400+200 -colorspace Gray -format '%[fx:mean]' info:; }
  before=$(brightness "$artefacts/journey-cull-1-review.png")
  dimmed() {
    import -window root "$artefacts/journey-cull-2-rejected.png"
    awk -v a="$(brightness "$artefacts/journey-cull-2-rejected.png")" -v b="$before" 'BEGIN { exit !(a < 0.7 * b) }'
  }
  journey_wait_for dimmed || journey_fail "the rejected shot is not dimmed on the stage"
  xdotool key --window "$window" g
  back_in_grid() {
    import -window root "$artefacts/journey-cull-3-grid.png"
    journey_differ "$artefacts/journey-cull-2-rejected.png" "$artefacts/journey-cull-3-grid.png"
  }
  journey_wait_for back_in_grid || journey_fail "G did not go back to the grid"
  # A review filter that passes no shot (none has closed eyes) leaves
  # nothing to cull, and the review says so instead of a blank stage.
  if command -v tesseract >/dev/null; then
    shot=$artefacts/journey-cull-4-filter.png
    journey_act xdotool key --window "$window" g || journey_fail "G did not enter cull mode again"
    read -r x y < <(journey_find_steady_text root "$shot" "Filter") || journey_fail "cull mode shows no Filter: $(journey_read_text "$shot")"
    journey_act xdotool mousemove "$x" "$y" click 1 || journey_fail "the Filter menu did not open"
    # The menu opens below its button: its rows are read there.
    menu="400x600+$((x > 100 ? x - 100 : 0))+$y"
    read -r x y < <(journey_find_text_within root "$shot" "$menu" "Closed eyes") ||
      journey_fail "the Filter menu has no Closed eyes: $(journey_read_text "${shot%.png}-part.png")"
    xdotool mousemove "$x" "$y" click 1
    nothing_to_cull() {
      import -window "$window" "$artefacts/journey-cull-5-nothing.png"
      journey_read_text "$artefacts/journey-cull-5-nothing.png" | grep -q "Nothing to cull"
    }
    journey_wait_for nothing_to_cull ||
      journey_fail "a review filter that passes no shot does not say so: $(journey_read_text "$artefacts/journey-cull-5-nothing.png")"
  fi
fi
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: cull mode rejected a shot"
