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
if [ "$(id -u)" != 0 ] || ! command -v losetup >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skipped: needs root, losetup and xdotool"; exit 77
fi
if [ -z "${ZELTO_JOURNEY_NS:-}" ]; then
  exec unshare -m --propagation private env ZELTO_JOURNEY_NS=1 "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
# In this namespace the cards and shares of the machine are unmounted, and
# the program reads the kernel's table: it sees the card mounted below.
journey_hide_volumes
[ -n "${DISPLAY:-}" ] || { echo "skipped: no display"; exit 77; }

# The card: three photos in DCIM/100CANON.
img=$home/card.img
truncate -s 64M "$img"
mkfs.ext4 -q -F "$img"
dev=$(losetup -f --show "$img")
cleanup() { umount -q /media/root/EOS_DIGITAL 2>/dev/null || true; losetup -d "$dev" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT
mkdir -p "$home/stage"
mount "$dev" "$home/stage"
mkdir -p "$home/stage/DCIM/100CANON"
for i in 1 2 3; do
  cp "$raw" "$home/stage/DCIM/100CANON/IMG_000$i.CR2"
  printf 'card-%d' "$i" >> "$home/stage/DCIM/100CANON/IMG_000$i.CR2"
done
(cd "$home/stage/DCIM/100CANON" && sha256sum ./*.CR2) > "$home/sums"
umount "$home/stage"
majmin=$(lsblk -no MAJ:MIN "$dev" | tr -d ' ')
echo 1 > "$home/removable"
mount --bind "$home/removable" "/sys/dev/block/$majmin/removable"
mount -t tmpfs tmpfs /media

"$zelto" &
pid=$!
# The card monitor starts when the library window is shown, before its first
# frame: a card is "inserted" once that frame is drawn (a card mounted before
# the monitor starts is listed, never offered).
journey_window 'Zelto' || journey_fail "the library window never appeared"
journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
mkdir -p /media/root/EOS_DIGITAL
mount "$dev" /media/root/EOS_DIGITAL

journey_window '^Import$' || journey_fail "the inserted card did not open the import window"
wid=$window
# The scan of three photos ends on the ready screen: their thumbnails are
# drawn and the window stays still.
eval "$(xdotool getwindowgeometry --shell "$wid")"
scanned() { journey_shows_photo "$wid" "${WIDTH}x${HEIGHT}+0+0" && journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0"; }
journey_wait_for scanned || journey_fail "the scan of the card never ended"
xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
journey_wait_for journey_at_least 3 || journey_fail "only $(journey_photo_count) of 3 photos were catalogued"
count=$(journey_photo_count)
import -window "$wid" "$artefacts/journey-card-import-window.png" || true
journey_stop
folder=$(find "$HOME/Pictures/Zelto" -name IMG_0001.CR2 -printf '%h\n' | head -1)
[ -n "$folder" ] || { echo "no copies under ~/Pictures/Zelto"; exit 1; }
(cd "$folder" && sha256sum -c --quiet "$home/sums") || { echo "a copy differs from the card"; exit 1; }
echo "journey passed: $count photo(s) imported from the card into $folder"
