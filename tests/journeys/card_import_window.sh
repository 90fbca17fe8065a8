#!/usr/bin/env bash
# Journey: a camera card is inserted while the program runs. The card is a
# real ext4 volume on a loop device, mounted under a private /media in a
# mount namespace of its own, its block device flagged removable there the
# way a card reader's is. The card monitor offers it, the import window
# opens by itself and scans it, a click on the import button copies the
# photos into dated folders with verification, and the catalog ends with
# them; every copy equals its original on the card. Under Xvfb it saves a
# screenshot of the import window's finished screen.
# Needs root (mount namespace, loop device); otherwise it is skipped (77).
# Usage: card_import_window.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "" "$0" "$@"

# The card: three photos in DCIM/100CANON.
journey_card_volume 64M
mkdir -p "$stage/DCIM/100CANON"
for i in 1 2 3; do
  cp "$raw" "$stage/DCIM/100CANON/IMG_000$i.CR2"
  printf 'card-%d' "$i" >> "$stage/DCIM/100CANON/IMG_000$i.CR2"
done
(cd "$stage/DCIM/100CANON" && sha256sum ./*.CR2) > "$home/sums"
journey_card_ready

journey_card_scanned "$zelto" EOS_DIGITAL
xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
journey_wait_for journey_at_least 3 || journey_fail "only $(journey_photo_count) of 3 photos were catalogued"
count=$(journey_photo_count)
import -window "$wid" "$artefacts/journey-card-import-window.png" || true
journey_stop
folder=$(find "$HOME/Pictures/Zelto" -name IMG_0001.CR2 -printf '%h\n' | head -1)
[ -n "$folder" ] || { echo "no copies under ~/Pictures/Zelto"; exit 1; }
(cd "$folder" && sha256sum -c --quiet "$home/sums") || { echo "a copy differs from the card"; exit 1; }
echo "journey passed: $count photo(s) imported from the card into $folder"
