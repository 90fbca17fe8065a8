#!/usr/bin/env bash
# Journey: Move to NAS onto a share whose disk fails its folder syncs. The
# share is the tests' own FUSE server, every sync of a folder answering EIO
# as a NAS with a failing disk or a dropped connection can, its power cut
# at the end (what was not synced goes). The real program, started on a
# folder of RAW files with the archive set up on that share: Select All,
# File ▸ Archive to NAS…, "Move them to the NAS", "Archive and Move…",
# "Archive and Remove from This Computer". The sheet must pause and say
# that the share did not confirm the copies were saved; every original stays
# as it was, the catalog keeps them where they are, and after the power cut
# they are all there still. Runs as root in a mount namespace of its own,
# under Xvfb; saves screenshots of the choice and of the paused sheet.
# Usage: archive_move_to_failing_share.sh <zelto> <artefacts-folder> <raw-file> <fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract" "$0" "$@"
journey_card "$raw" "$copies"
mkdir -p "$home/nas-real/Photos" "$home/nas"
"$server_bin" --failing-folder-syncs --power-cut="$home/cut" "$home/nas-real" "$home/nas" 0 0 &
server=$!
trap 'journey_stop; kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true; rm -rf "$home"' EXIT
pid="" journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"
share=$home/nas/Photos
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$share\"}"

journey_start_on "$zelto" "$copies"
journey_open_archive_sheet "$artefacts/journey-failing-share"
shot=$artefacts/journey-failing-share-ready.png
read -r x y < <(journey_find_text root "$shot" "Move them to the NAS") ||
  journey_fail "the sheet offers no move: $(journey_read_text "$shot")"
journey_act xdotool mousemove "$x" "$y" click 1 || journey_fail "the move was not chosen"
shot=$artefacts/journey-failing-share-chosen.png
journey_window_says root "only then is the local" "$shot" ||
  journey_fail "the sheet does not say how the move goes: $(journey_read_text "$shot")"
# "Archive and Move…", where "Start Archive" stands (the sheet is centred
# on the 1600 × 1000 screen's window; the button's words are not read well).
xdotool mousemove 806 667 click 1
shot=$artefacts/journey-failing-share-confirm.png
journey_window_says root "Remove the photos from this computer" "$shot" ||
  journey_fail "the move asked nothing: $(journey_read_text "$shot")"
# "Archive and Remove from This Computer", the first of the question's buttons.
xdotool mousemove 462 439 click 1

shot=$artefacts/journey-failing-share-paused.png
journey_window_says root "did not confirm" "$shot" ||
  journey_fail "the sheet never said that the share did not confirm the copies: $(journey_read_text "$shot")"
# The sheet alone: the paused run's bar below the sidebar keeps moving.
journey_wait_for journey_still root 560x580+320+110 || journey_fail "the paused sheet never settled"
import -window root "$shot"
said=$(journey_read_text "$shot")
grep -q "Input/output error" <<<"$said" || journey_fail "the sheet does not say why: $said"
! grep -Eq "Archived and verified|removed [1-9]" <<<"$said" || journey_fail "the sheet says the move was done: $said"
journey_card_unchanged
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
on_share=$(sqlite3 "file:$catalog?mode=ro" "SELECT COUNT(*) FROM file WHERE absolutePath LIKE '$home/nas/%'" 2>/dev/null ||
  echo "unread")
journey_stop
[ "$on_share" = 0 ] || { echo "the catalog points at the share for $on_share photos"; exit 1; }
kill -USR2 "$server"
cut_ended() { [ -s "$home/cut" ]; }
pid="" journey_wait_for cut_ended || { echo "the share's server did not cut its power"; exit 1; }
journey_card_unchanged
echo "journey passed: the move paused, said why and kept all $copies originals"
