#!/usr/bin/env bash
# Journey: a share under /media whose server has gone away (every look at
# it waits without end, in the kernel, where no signal reaches it). The real
# program, started with a fresh home, maps and draws its library window as
# ever, and a card (a folder holding DCIM with a photo, mounted under
# /media) inserted while the share is still stalled opens the import
# window, which scans it. It says how long each took. Runs as root in a
# mount namespace of its own, under Xvfb; saves screenshots of the library
# window and of the import window.
# Usage: stalled_share_start_offers_a_card.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs" "$0" "$@"
journey_nas_share NAS
mkdir -p "$home/nas-real/Photos" "$home/card/DCIM/100CANON" /media/root/EOS_DIGITAL
cp "$raw" "$home/nas-real/Photos/NAS_0001.CR2"
cp "$raw" "$home/card/DCIM/100CANON/IMG_0001.CR2"
kill -STOP "$far"
# No program of the journey runs now: the wait is for the NAS alone.
pid="" journey_wait_for journey_share_stopped || journey_fail "the NAS did not stop"

fail() { journey_share_fail "$1"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Nothing of the window's thread may touch the stalled share.
journey_volume_guard /media/root/NAS
journey_volume_guard_arm
started=$(now_ms)
"$zelto" &
pid=$!
journey_window 'Zelto' || fail "the library window never appeared while the share does not answer"
journey_wait_for journey_drawn "$window" || fail "the library window was never drawn"
echo "library window drawn after $(($(now_ms) - started)) ms"
import -window "$window" "$artefacts/journey-stalled-share-start.png" 2>/dev/null || true

# The card goes in once the window is drawn: a card mounted before the
# monitor starts is listed, never offered.
inserted=$(now_ms)
mount --bind "$home/card" /media/root/EOS_DIGITAL
trap 'kill -CONT "$far" 2>/dev/null || true; journey_stop; umount -l /media/root/EOS_DIGITAL 2>/dev/null || true
  umount -l /media/root/NAS 2>/dev/null || true; umount -l "$home/nas-far" 2>/dev/null || true
  kill "$near" "$far" 2>/dev/null || true; rm -rf "$home"' EXIT
journey_window '^Import$' || fail "the card inserted while the share does not answer opened no import window"
wid=$window
eval "$(xdotool getwindowgeometry --shell "$wid")"
journey_raise "$wid"
journey_wait_for journey_card_scan_ended || {
  import -window root "$artefacts/journey-stalled-share-card.png"
  fail "the scan of the card never ended"
}
import -window "$wid" "$artefacts/journey-stalled-share-card.png" 2>/dev/null || true
echo "card offered and scanned $(($(now_ms) - inserted)) ms after it went in"
journey_share_stopped || fail "the share answered again during the journey, which then shows nothing"

kill -CONT "$far"
journey_stop
journey_volume_guard_check || exit 1
echo "journey passed: the window came and the inserted card was offered while a share did not answer"
