#!/usr/bin/env bash
# Journey: the real program with the grid at 14 columns over three camera
# files and three DNGs whose files were overwritten after import, so that
# their cells say "No preview". Under Xvfb with openbox it saves a
# screenshot at the cell size of the first window and one after narrowing
# the window to the smallest cells, and checks on both that the words stay
# inside their cells: the gaps between the cells stay clear on every row.
# Usage: grid_small_cells_keep_words_inside.sh <zelto> <zelto_bracket_dngs> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 bracket=$2 artefacts=$3 raw=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_xdotool
journey_home
journey_defaults '"grid.columns": 14'
journey_card "$raw" 3
"$bracket" --no-preview "$home/card" 1200 800 0.004 0.008 0.016
journey_openbox
journey_start_on "$zelto" 6
journey_stop
# The DNGs can no longer be read and nothing of them is cached.
for f in "$home"/card/*.dng; do head -c 100000 /dev/urandom >"$f"; done
find "$home" -name '*.jpg' -not -path "$home/card/*" -delete
"$zelto" &
pid=$!
journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"

# GEOMETRY (WxH+X+Y of the screen) spans rows of a row of cells, its top
# row passing above the words: the narrow runs of the ground colour on
# that row are the gaps between the cells, and they must keep that colour
# on every row below it.
gaps_clear() {
  local w=${2%%x*}
  convert "$1" -crop "$2" +repage -colorspace Gray -depth 8 gray:- | od -An -tu1 -v | tr -s ' ' '\n' | grep -v '^$' |
    awk -v w="$w" -v ground=28 '
      { v[NR - 1] = $1 }
      END {
        for (c = 1; c < w - 1; c++) {
          if (v[c] != ground) continue
          run = c; while (run < w && v[run] == ground) run++
          if (run - c <= 3 && v[c - 1] != ground && run < w) for (g = c; g < run; g++) gap[g] = 1
          c = run
        }
        n = 0; for (g in gap) n++
        if (n < 4) { print "no gaps between cells found"; exit 1 }
        bad = 0
        for (r = 1; r < NR / w; r++) for (g in gap) if (v[r * w + g] > ground + 2) bad++
        if (bad) { print bad " pixels drawn in the gaps between cells"; exit 1 }
      }'
}
shot="$artefacts/journey-grid-small-cells-keep-words-inside-1-14-columns.png"
# Words are drawn in the three placeholder cells (x 713 to 896); the row
# of cells spans x 527 to 896 and y 166 to 225 of the screen.
words_and_clear_gaps() {
  import -window root "$shot"
  gaps_clear "$shot" 364x52+530+170 >/dev/null &&
    [ "$(convert "$shot" -crop 170x30+720+180 -colorspace Gray -threshold 80% -format '%[fx:round(mean*w*h)]' info:)" -gt 20 ]
}
journey_wait_for words_and_clear_gaps || journey_fail "14 columns: $(gaps_clear "$shot" 364x52+530+170)"

# Narrowed, the cells shrink to 39 points (the placeholders at x 647 to
# 767, y 166 to 204): the words are left out.
xdotool windowsize "$window" 640 600
small="$artefacts/journey-grid-small-cells-keep-words-inside-2-small-cells.png"
narrowed() {
  import -window root "$small"
  [ "$(convert "$small" -crop 1x1+700+170 -colorspace Gray -format '%[fx:round(255*p{0,0})]' info:)" -eq 59 ]
}
journey_wait_for narrowed || journey_fail "the cells never shrank"
gaps_clear "$small" 238x32+527+170 || journey_fail "small cells: the words run out of their cells"
[ "$(convert "$small" -crop 120x39+647+166 -colorspace Gray -threshold 80% -format '%[fx:round(mean*w*h)]' info:)" -eq 0 ] ||
  journey_fail "small cells: words were drawn where they cannot be read"
journey_stop
echo "journey passed: the placeholder words stay inside their cells at 14 columns and at the smallest cells"
