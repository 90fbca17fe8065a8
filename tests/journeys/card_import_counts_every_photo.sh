#!/usr/bin/env bash
# Journey: a card of 45 photos is inserted while the program runs and
# imported from the import window that opens by itself. The copies reach
# the library in batches of 20 while the card is copied; the library
# window's notice of the import counts the whole import ("Imported 45
# photos"), not its last batch. The card is a real ext4 volume on a loop
# device, mounted under a private /media in a mount namespace of its own,
# its block device flagged removable there the way a card reader's is. The
# notice is read back from screenshots of the library window's foot with
# tesseract; the one that reads it is kept.
# Needs root (mount namespace, loop device); otherwise it is skipped (77).
# Usage: card_import_counts_every_photo.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract" "$0" "$@"

journey_card_volume 400M
mkdir -p "$stage/DCIM/100CANON"
for i in $(seq 1 45); do
  name=$(printf '%s/DCIM/100CANON/IMG_%04d.CR2' "$stage" "$i")
  cp "$raw" "$name"
  printf 'counted-%d' "$i" >> "$name"
done
journey_card_ready

journey_card_scanned "$zelto" EOS_DIGITAL
journey_window_says "$wid" "Import 45 Photos" "$artefacts/journey-card-import-counts-ready.png" ||
  journey_fail "the ready screen does not offer 45 photos: $(journey_read_text "$artefacts/journey-card-import-counts-ready.png")"
xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
# The import window goes aside, so that the library window's notice shows.
xdotool windowmove "$wid" 1590 990
journey_window 'Zelto' || journey_fail "the library window is gone"
library=$window
journey_raise "$library"
shot=$artefacts/journey-card-import-counts-notice.png
# The notice stands a few seconds, less than a read of the whole window can
# take on a busy machine: once most copies are in, the window's foot is
# shot beside the reading.
journey_wait_for journey_at_least 40 || journey_fail "only $(journey_photo_count) of 45 photos were catalogued"
geometry=$(xdotool getwindowgeometry --shell "$library")
field() { sed -n "s/^$1=//p" <<<"$geometry"; }
foot="$(field WIDTH)x240+$(field X)+$(($(field Y) + $(field HEIGHT) - 240))"
mkdir -p "$home/shots"
journey_foot_says "$home/shots/notice" "Imported 45 photos" "$foot" ||
  journey_fail "the library's notice does not count the whole import: $(journey_read_text "$(ls -t "$home"/shots/notice-*.ppm | head -1)")"
convert "$home/shots/notice.png" "$shot"
count=$(journey_photo_count)
[ "$count" = 45 ] || journey_fail "$count of 45 photos were catalogued"
journey_stop
echo "journey passed: the notice says \"Imported 45 photos\" of a card of 45"
