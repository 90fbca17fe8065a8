#!/usr/bin/env bash
# Journey: a catalog of many photos on a share, the previews cache emptied.
# The real program starts while the share answers and shows the first
# photos; then the share's server stops (its FUSE file system no longer
# answers, as a network share whose server went away) and End takes the grid
# to the last photos, whose previews were never made: their cells say that
# the volume does not answer, and so does the window's notice. Once the
# server goes on, the same cells get their thumbnails, without a key pressed
# and without leaving the folder. It says how long that took. The first
# photo, seen in the loupe while the share answered, is seen there again
# while it does not: the loupe then says that its volume does not answer,
# and neither that the camera's preview is small nor that the editor shows
# it whole. Runs as root in a mount namespace of its own, under Xvfb; saves
# screenshots of the stalled loupe, of the stalled grid and of the
# thumbnails once they came.
# Usage: stalled_share_previews_come_back.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
shared=120
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract" "$0" "$@"
journey_share_copies "$raw" "$shared"
journey_bindfs "$home/nas-real" "$home/nas" "the share"

# The catalog: the share's photos, imported by a start of the program on its folder.
journey_catalogue "$home/nas" "$shared"
rm -rf "$XDG_CACHE_HOME/Zelto"

# A failure lets the share answer again first, so that the program can end.
fail() { journey_share_fail "$1"; }

journey_library_starts "$artefacts/journey-share-previews-first.png" "the first photo got no thumbnail while the share answers"

# loupe_says SHOT PATTERN: the first photo opened in the loupe (Return on the
# grid's first cell, the cursor) reads PATTERN in its bottom-left notes
# (the strip under the photo, kept beside SHOT as SHOT-notes.png).
loupe_says() {
  xdotool key --window "$window" Home Return
  journey_wait_for _loupe_notes_read "$1" "$2" ||
    fail "the loupe does not read \"$2\": $(notes_text "${1%.png}-notes.png")"
}
_loupe_notes_read() {
  import -window "$window" "$1" 2>/dev/null && convert "$1" -crop 1000x40+0+650 +repage "${1%.png}-notes.png" &&
    notes_text "${1%.png}-notes.png" "$2" | grep -Eq "$2"
}
# notes_text NOTES [PATTERN]: the words of the loupe's notes strip NOTES,
# read as they are and, unless that reading matches PATTERN, their warning's
# orange alone (the notes stand over the photo, whose brick and sky break up
# the words).
notes_text() {
  local text
  text=$(journey_read_text "$1")
  if [ -z "${2:-}" ] || ! grep -Eq "$2" <<<"$text"; then
    convert "$1" -channel RGB -fx '(r>0.55 && g>0.33 && g<0.75 && b<0.25) ? 0 : 1' "${1%.png}-orange.png" &&
      text="$text $(journey_read_text "${1%.png}-orange.png")"
  fi
  echo "$text"
}
xdotool key --window "$window" Home Return
journey_window_says "$window" "NAS_0001" "$artefacts/journey-share-previews-loupe.png" ||
  fail "the loupe does not show the first photo: $(journey_read_text "$artefacts/journey-share-previews-loupe.png")"
xdotool key --window "$window" Escape

journey_stop_server "$home/nas/NAS_0001.CR2"
# The last photos' previews were never made, nor warmed ahead: End shows
# them while the share does not answer.
xdotool key End
journey_window_says "$window" "Volume does not" "$artefacts/journey-share-previews-stalled.png" ||
  fail "the last photos' cells do not say that their volume does not answer: $(journey_read_text "$artefacts/journey-share-previews-stalled.png")"
journey_window_says "$window" "The share at .*nas does not" "$artefacts/journey-share-previews-stalled.png" ||
  fail "the window does not say that the share does not answer: $(journey_read_text "$artefacts/journey-share-previews-stalled.png")"
# The cells of the grid's last rows show no photo while the share is stalled.
grid=120x40+335+460  # the lower part of a cell of the third row, below its words
journey_shows_photo "$window" "$grid" && fail "the last rows show photos though their previews were never made"

shot=$artefacts/journey-share-previews-loupe-stalled.png
loupe_says "$shot" "original cannot be read"
! journey_read_text "${shot%.png}-notes.png" | grep -Eq "preview is small|Edit \(Ctrl" ||
  fail "the loupe says that the editor shows the photo whole while its share does not answer: $(journey_read_text "$shot")"
xdotool key --window "$window" Escape End

kill -CONT "$server"
continued=$(journey_now_ms)
journey_wait_for journey_shows_photo "$window" "$grid" || {
  import -window root "$artefacts/journey-share-previews-back.png"
  journey_fail "the last photos got no thumbnail once the share answered again: $(journey_read_text "$artefacts/journey-share-previews-back.png")"
}
journey_window_stops_saying "$window" "does not|Volume does|No preview" "$artefacts/journey-share-previews-back.png" ||
  journey_fail "the window still says the share does not answer: $(journey_read_text "$artefacts/journey-share-previews-back.png")"
echo "the last photos' thumbnails came $(($(journey_now_ms) - continued)) ms after the share's server went on"
xdotool key ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
echo "journey passed: the previews of photos shown while the share did not answer came once it answered, in the same grid"
