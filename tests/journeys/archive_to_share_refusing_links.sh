#!/usr/bin/env bash
# Journey: an archive onto a share that takes new files but refuses hard
# links, answering EROFS as some shares do. The share is the tests' own
# FUSE server. The real program, started on a folder of RAW files with the
# archive set up on that share: Select All, File ▸ Archive to NAS…, "Keep
# them here too", "Start Archive". The sheet must finish archived and
# verified (not "Not started"), and every original must reach the share
# with the same content. Runs as root in a mount namespace of its own,
# under Xvfb; saves screenshots of the ready and finished sheet.
# Usage: archive_to_share_refusing_links.sh <zelto> <artefacts-folder> <raw-file> <fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract" "$0" "$@"
journey_card "$raw" "$copies"
mkdir -p "$home/nas-real/Photos" "$home/nas"
"$server_bin" --refused-links=30 "$home/nas-real" "$home/nas" 0 0 &
server=$!
trap 'journey_stop; kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true; rm -rf "$home"' EXIT
pid="" journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"
share=$home/nas/Photos
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$share\"}"

journey_start_on "$zelto" "$copies"
journey_open_archive_sheet "$artefacts/journey-no-links"
shot=$artefacts/journey-no-links-ready.png
read -r x y < <(journey_find_text root "$shot" "Keep them here too") ||
  journey_fail "the sheet offers no keep: $(journey_read_text "$shot")"
journey_act xdotool mousemove "$x" "$y" click 1 || journey_fail "the choice was not taken"
# "Start Archive" (the sheet is centred on the 1600 × 1000 screen's window).
xdotool mousemove 826 667 click 1
shot=$artefacts/journey-no-links-finished.png
journey_window_says root "Archived and verified|Not started" "$shot" ||
  journey_fail "the sheet never finished: $(journey_read_text "$shot")"
said=$(journey_read_text "$shot")
! grep -q "Not started" <<<"$said" || journey_fail "the share was refused: $said"
n=$(find "$share" -name '*.CR2' | wc -l)
[ "$n" -eq "$copies" ] || journey_fail "$n of $copies originals reached the share"
folder=$(dirname "$(find "$share" -name 'IMG_0001.CR2' | head -1)")
(cd "$folder" && sha256sum -c --quiet "$home/sums") || journey_fail "an archived copy differs from its original"
[ ! -e "$folder/.zelto-archive.lock" ] || journey_fail "the archive lock stayed on the share"
journey_stop
journey_card_unchanged
echo "journey passed: $n originals archived onto a share that refuses hard links"
