#!/usr/bin/env bash
# Journey: the catalog's Backups folder lies on a full disk (a small tmpfs,
# filled, in a mount namespace of the journey's own). The real program,
# started on a catalog of three photos whose backup is due, keeps the photos
# in view and says that the automatic backup failed, and why, in its notice
# and on stderr; nothing of the backup is left on the disk. Screenshot:
# journey-backup-failure-notice.png. Without the right to mount it is
# skipped (77).
# Usage: backup_failure_is_said.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# Mounts of its own, which go with the journey however it ends.
if [ -z "${JOURNEY_OWN_MOUNTS:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || { echo "journey skipped: no mount namespace here"; exit 77; }
  JOURNEY_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3
journey_stop

backups=$XDG_DATA_HOME/Zelto/Backups
rm -rf "$backups"
mkdir -p "$backups"
mount -t tmpfs -o size=64k zelto-full "$backups" || { echo "journey skipped: cannot mount here"; exit 77; }
trap 'journey_stop; umount -l "$backups" 2>/dev/null || true; rm -rf "$home"' EXIT
dd if=/dev/zero of="$backups/filler" bs=4k 2>/dev/null || true
[ "$(df --output=avail "$backups" | tail -1 | tr -d ' ')" = 0 ] || journey_fail "the disk of Backups is not full"

"$zelto" 2>"$home/stderr" &
pid=$!
said() { grep -q "Automatic catalog backup failed: .*full" "$home/stderr"; }
if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "no library window"
  journey_foot_says "$home/notice" "Automatic catalog backup failed" ||
    journey_fail "the window does not say that the backup failed"
  [ -e "$home/notice.png" ] && cp "$home/notice.png" "$artefacts/journey-backup-failure-notice.png"
  import -window root "$artefacts/journey-backup-failure.png"
  journey_grid_ready || journey_fail "the grid shows none of the catalogued photos"
fi
journey_wait_for said || journey_fail "nothing said on stderr: $(cat "$home/stderr")"
grep "Automatic catalog backup failed" "$home/stderr"
kill -0 "$pid" 2>/dev/null || journey_fail "zelto ended"
journey_stop
[ "$(ls -A "$backups")" = filler ] || journey_fail "the failed backup left files: $(ls -A "$backups")"
echo "journey passed: the failed backup was said on screen and on stderr, and left nothing"
