#!/usr/bin/env bash
# Journey: a card of the mixed kind a day of shooting leaves, inserted while
# the program runs: CR2 copies of two shoots on two days, DNGs without a
# preview, JPEGs of their own and GoPro GPR files. The card is a real ext4
# volume on a loop device, mounted under a private /media in a mount
# namespace of its own, its block device flagged removable there the way a
# card reader's is. The import window opens by itself on the event
# workflow, the user names the first event by typing into its field (key by
# key, as a person types), and the import copies each event into its own
# folder; on disk the folders carry the typed name, the RAW photos are there
# and nothing that was left out is. The window says what it leaves out by
# kind before and after the import and on request names the files (read
# back from its screenshots with tesseract, which also finds the name field). Screenshots: the events step while typing, the
# ready and the finished screens.
# Needs root (mount namespace, loop device); otherwise it is skipped (77).
# Usage: import_mixed_card.sh <zelto> <zelto_bracket_dngs> <artefacts-folder> <raw-file> <gpr-file>
set -euo pipefail
zelto=$1 bracket=$2 artefacts=$3 raw=$4 gpr=$5
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract" "$0" "$@"
export TZ=UTC
root=$home/Pictures/Zelto
journey_defaults "\"eventWorkflowSettings.v1\": {\"enabled\": true, \"importRoot\": \"$root\", \"minimumEventPhotos\": 1}"

journey_card_volume 160M
dcim=$stage/DCIM/100CANON
mkdir -p "$dcim" "$stage/DCIM/100GOPRO"
# Two shoots: three CR2s in the morning of 10 October, two on 12 October.
# One run of exiftool dates them all (one -execute for each file).
n=0 dating=()
for date in "2026:10:10 09:00:00" "2026:10:10 09:20:00" "2026:10:10 09:40:00" "2026:10:12 14:00:00" "2026:10:12 14:30:00"; do
  n=$((n + 1))
  cp "$raw" "$(printf '%s/IMG_%04d.CR2' "$dcim" "$n")"
  dating+=("-AllDates=$date" "$(printf '%s/IMG_%04d.CR2' "$dcim" "$n")" -execute)
done
exiftool "${dating[@]}" -common_args -q -overwrite_original
for n in 1 2 3 4 5; do printf 'mixed-card-%d' "$n" >> "$(printf '%s/IMG_%04d.CR2' "$dcim" "$n")"; done
# Three DNGs without a preview, taken with the second shoot.
"$bracket" --no-preview "$home/dngs" 1200 800 0.004 0.008 0.016 >/dev/null
n=0
for f in "$home"/dngs/*.dng; do
  n=$((n + 1))
  cp "$f" "$(printf '%s/DSC_%04d.dng' "$dcim" "$n")"
done
exiftool -q -overwrite_original "-AllDates=2026:10:12 15:00:00" "$dcim"/DSC_*.dng
# Three JPEGs with no RAW of their own and two GoPro RAW files.
for i in 1 2 3; do convert -size 64x48 "xc:rgb(90,$((40 * i)),120)" "$(printf '%s/PHONE_%04d.JPG' "$dcim" "$i")"; done
cp "$gpr" "$stage/DCIM/100GOPRO/GOPR0024.GPR"
cp "$gpr" "$stage/DCIM/100GOPRO/GOPR0025.GPR"
printf 'second' >> "$stage/DCIM/100GOPRO/GOPR0025.GPR"
journey_card_ready

journey_card_scanned "$zelto" EOS_DIGITAL
said() { journey_read_text "$1" | grep -q "$2"; }
journey_window_says "$wid" "3 JPEG files and 2 GPR files are not imported" "$artefacts/journey-import-mixed-card-ready.png" ||
  journey_fail "the ready screen does not say what is left out: $(journey_read_text "$artefacts/journey-import-mixed-card-ready.png")"

# The first event's name field: where its placeholder is first read.
read -r field_x field_y < <(journey_text_at "$artefacts/journey-import-mixed-card-ready.png" "Event") ||
  journey_fail "no event name field: $(journey_read_text "$artefacts/journey-import-mixed-card-ready.png")"
xdotool mousemove --window "$wid" "$field_x" "$field_y" click 1
xdotool type --window "$wid" --delay 180 "Ridge"
sleep 0.5
import -window "$wid" "$artefacts/journey-import-mixed-card-typing.png"
xdotool type --window "$wid" --delay 180 " walk"
journey_wait_for journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0" || true

# The wheel over the first event's thumbnails (under its name) scrolls the window.
before=$(journey_shot "$wid" "${WIDTH}x560+0+70")
xdotool mousemove --window "$wid" 70 $((field_y + 50)) click 5 click 5 click 5
scrolled() { journey_region_changed "$wid" "${WIDTH}x560+0+70" "$before" 20000; }
journey_wait_for scrolled || journey_fail "the wheel over the thumbnails did not scroll the window"

xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
journey_wait_for journey_at_least 8 || journey_fail "only $(journey_photo_count) of 8 photos were catalogued"
journey_window_says "$wid" "Imported 8 photos" "$artefacts/journey-import-mixed-card-finished.png" ||
  journey_fail "the import did not finish: $(journey_read_text "$artefacts/journey-import-mixed-card-finished.png")"
said "$artefacts/journey-import-mixed-card-finished.png" "3 JPEG files and 2 GPR files are not imported" ||
  journey_fail "the finished screen does not say what was left out: $(journey_read_text "$artefacts/journey-import-mixed-card-finished.png")"
# On request, the names of the files left out.
read -r show_x show_y < <(journey_text_at "$artefacts/journey-import-mixed-card-finished.png" "Show") ||
  journey_fail "no Show Files button: $(journey_read_text "$artefacts/journey-import-mixed-card-finished.png")"
xdotool mousemove --window "$wid" "$show_x" "$show_y" click 1
shot=$artefacts/journey-import-mixed-card-left-out.png
{ journey_window_says "$wid" "GPR: a RAW format this version does not import" "$shot" && said "$shot" "0001.JPG: not a RAW photo"; } ||
  journey_fail "the finished screen does not list the files left out: $(journey_read_text "$artefacts/journey-import-mixed-card-left-out.png")"
count=$(journey_photo_count)
journey_stop

first="$root/2026-10-10 - Ridge walk - import"
second="$root/2026-10-12 - import"
[ -d "$first" ] || { echo "no folder named after the typed event: $(ls "$root")"; exit 1; }
[ -d "$second" ] || { echo "no folder for the second event: $(ls "$root")"; exit 1; }
for f in IMG_0001.CR2 IMG_0002.CR2 IMG_0003.CR2; do [ -f "$first/$f" ] || { echo "$f is not in $first"; exit 1; }; done
for f in IMG_0004.CR2 IMG_0005.CR2 DSC_0001.dng DSC_0002.dng DSC_0003.dng; do
  [ -f "$second/$f" ] || { echo "$f is not in $second"; exit 1; }
done
left=$(find "$root" -iname '*.jpg' -o -iname '*.gpr' | head -1)
[ -z "$left" ] || { echo "a file that is left out was copied: $left"; exit 1; }
echo "journey passed: $count photos imported into \"$(basename "$first")\" and \"$(basename "$second")\""
