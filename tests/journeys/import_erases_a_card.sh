#!/usr/bin/env bash
# Journey: a card of seven shoots in June 2024, with one photo among them
# dated 1997, inserted while the program runs with "erase after a verified
# import" on. The ready screen scrolls, yet the warning that the card is
# erased is on screen beside the import button before it is pressed (read
# back from a screenshot with tesseract). The 1997 photo joins the first
# shoot but never names or dates it: that event's folder carries the
# shoot's own day. The copied photos are erased from the card; a RAW cut
# short on the card (copied and verified as it is) does not decode, is
# named in the results and stays on the card; the card inserted again says
# so of it, never that it was imported.
# The card is a real ext4 volume on a loop device, mounted under a private
# /media in a mount namespace of its own, its block device flagged
# removable there the way a card reader's is.
# Needs root (mount namespace, loop device); otherwise it is skipped (77).
# Usage: import_erases_a_card.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract exiftool" "$0" "$@"
export TZ=UTC
root=$home/Pictures/Zelto
journey_defaults "\"eventWorkflowSettings.v1\": {\"enabled\": true, \"importRoot\": \"$root\", \"minimumEventPhotos\": 3, \"eraseAfterVerifiedImport\": true}"

journey_card_volume 256M
dcim=$stage/DCIM/100CANON
mkdir -p "$dcim"
# Seven shoots of three photos, 14 to 20 June 2024, and one photo of 1997.
n=0 dating=()
name() { printf '%s/IMG_%04d.CR2' "$dcim" "$1"; }
for day in 14 15 16 17 18 19 20; do
  for minute in 30 32 34; do
    n=$((n + 1))
    cp "$raw" "$(name "$n")"
    dating+=("-AllDates=2024:06:$day 14:$minute:00" "$(name "$n")" -execute)
  done
done
cp "$raw" "$(name 99)"
dating+=("-AllDates=1997:04:23 12:00:00" "$(name 99)" -execute)
exiftool "${dating[@]}" -common_args -q -overwrite_original
for f in "$dcim"/IMG_*.CR2; do printf '%s' "$(basename "$f")" >> "$f"; done
# A copy of the first shoot's last photo cut short, as a card pulled mid-write leaves it.
head -c 4700000 "$(name 3)" > "$(name 50)"
journey_card_ready

journey_card_scanned "$zelto" EOS_DIGITAL
shot=$artefacts/journey-import-erases-a-card-ready.png
journey_window_says "$wid" "erased after each" "$shot" ||
  journey_fail "the erase warning is not on screen before Import: $(journey_read_text "$shot")"

xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
journey_wait_for journey_at_least 23 || journey_fail "only $(journey_photo_count) of 23 photos were catalogued"
finished() { [ -z "$(find /media/root/EOS_DIGITAL/DCIM -name 'IMG_000[1-9].CR2' | head -1)" ] && journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0"; }
journey_wait_for finished || journey_fail "the copied photos were not erased from the card"
shot=$artefacts/journey-import-erases-a-card-finished.png
journey_window_says "$wid" "IMG_0050\\.CR2" "$shot" ||
  journey_fail "the results do not name the photo that does not decode: $(journey_read_text "$shot")"
left=$(find /media/root/EOS_DIGITAL/DCIM -name '*.CR2' -printf '%f ')

# The card out and in again: the photo that stayed is said to be what it is, never "already imported".
umount /media/root/EOS_DIGITAL
journey_card_opens_import EOS_DIGITAL
shot=$artefacts/journey-import-erases-a-card-again.png
journey_window_says "$wid" "1 photo does not decode and stays on the card" "$shot" ||
  journey_fail "the card again does not say that its photo does not decode: $(journey_read_text "$shot")"
if journey_read_text "$shot" | grep -q "already imported (skipped)"; then
  journey_fail "the photo that does not decode reads as already imported: $(journey_read_text "$shot")"
fi
journey_stop

[ "$left" = "IMG_0050.CR2 " ] || { echo "the card holds \"$left\", not only the photo cut short"; exit 1; }
folders=$(ls "$root")
case "$folders" in *1997*) echo "a 1997 photo named a shoot: $folders"; exit 1 ;; esac
first="$root/2024-06-14 - import"
[ -f "$first/IMG_0099.CR2" ] || { echo "the 1997 photo is not in the first shoot's folder: $folders"; exit 1; }
echo "journey passed: the warning stood beside Import, the shoots kept their days, the cut-short RAW stayed on the card"
