#!/usr/bin/env bash
# Journey: a card of one shoot imported with "erase after a verified import"
# into an import folder on a share whose disk fails its folder syncs. The
# share is the tests' own FUSE server, every sync of a folder answering EIO
# as a NAS with a failing disk or a dropped connection can, its power cut at
# the end (what was not synced goes). The results must name each photo and
# say, in full, that the share did not confirm its copy was saved and why
# (the folder sync's error); no photo is erased
# from the card, neither then nor after the share's power cut.
# The card is a real ext4 volume on a loop device, mounted under a private
# /media in a mount namespace of its own, its block device flagged
# removable there the way a card reader's is.
# Needs root (mount namespace, loop device) and /dev/fuse; otherwise it is skipped (77).
# Usage: import_to_failing_share.sh <zelto> <artefacts-folder> <raw-file> <fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract exiftool" "$0" "$@"
[ -e /dev/fuse ] || { echo "skipped: needs /dev/fuse"; exit 77; }
export TZ=UTC
journey_card_volume 128M
mkdir -p "$home/nas-real/Pictures" "$home/nas"
"$server_bin" --failing-folder-syncs --power-cut="$home/cut" "$home/nas-real" "$home/nas" 0 0 &
server=$!
trap 'journey_stop; kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true
      umount -q /media/root/* 2>/dev/null || true; losetup -d "$dev" 2>/dev/null || true; rm -rf "$home"' EXIT
pid="" journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"
root=$home/nas/Pictures/Zelto
journey_defaults "\"eventWorkflowSettings.v1\": {\"enabled\": true, \"importRoot\": \"$root\", \"minimumEventPhotos\": 3, \"eraseAfterVerifiedImport\": true}"

dcim=$stage/DCIM/100CANON
mkdir -p "$dcim"
dating=()
for n in 1 2 3; do
  f=$(printf '%s/IMG_%04d.CR2' "$dcim" "$n")
  cp "$raw" "$f"
  dating+=("-AllDates=2024:06:14 14:3$n:00" "$f" -execute)
done
exiftool "${dating[@]}" -common_args -q -overwrite_original
for f in "$dcim"/IMG_*.CR2; do printf '%s' "$(basename "$f")" >> "$f"; done
(cd "$dcim" && sha256sum ./*.CR2 > "$home/sums")
journey_card_ready

journey_card_scanned "$zelto" EOS_DIGITAL
card=/media/root/EOS_DIGITAL/DCIM/100CANON
on_card_unchanged() { (cd "$card" && sha256sum -c --quiet "$home/sums"); }
shot=$artefacts/journey-import-to-failing-share-ready.png
journey_window_says "$wid" "erased after each" "$shot" ||
  journey_fail "the erase warning is not on screen before Import: $(journey_read_text "$shot")"

xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
shot=$artefacts/journey-import-to-failing-share-finished.png
journey_window_says "$wid" "did not confirm" "$shot" ||
  journey_fail "the results never said that the share did not confirm the copies: $(journey_read_text "$shot")"
journey_wait_for journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0" || journey_fail "the results never settled"
import -window "$wid" "$shot"
said=$(journey_read_text "$shot")
grep -q "IMG_0001" <<<"$said" || journey_fail "the results do not name the photos: $said"
grep -q "Input/output" <<<"$said" || journey_fail "the results do not say why in full: $said"
! grep -Eq "erased from the card" <<<"$said" || journey_fail "the results say photos were erased: $said"
on_card_unchanged || journey_fail "a photo left the card or changed"
journey_stop

kill -USR2 "$server"
cut_ended() { [ -s "$home/cut" ]; }
pid="" journey_wait_for cut_ended || { echo "the share's server did not cut its power"; exit 1; }
on_card_unchanged || { echo "a photo left the card"; exit 1; }
echo "journey passed: the import said the share did not confirm its copies, and the card kept every photo"
