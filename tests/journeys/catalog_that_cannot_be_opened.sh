#!/usr/bin/env bash
# Journey: the catalog cannot be opened at all: its file is a named pipe
# (also on a disk mounted read-only, where the catalog could only be read)
# or a folder, or its write-ahead log (-wal) is a folder or a pipe beside a
# catalog of three photos. The real program, started as from the desktop,
# opens its library window on a temporary catalog and says so within the
# order of a normal start's time (never after a wait of its own on the
# file), and leaves what is there as it was. Runs as root in a mount
# namespace of its own, under Xvfb. Screenshots:
# journey-catalog-cannot-be-opened-{pipe,pipe-read-only,folder,wal-folder,wal-pipe}.png.
# Usage: catalog_that_cannot_be_opened.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "sqlite3" "$0" "$@"
data=$XDG_DATA_HOME/Zelto
trap 'journey_stop; umount "$data" 2>/dev/null || true; rm -rf "$home"' EXIT
catalog=$data/catalog.sqlite

# How long a normal start takes here, to its library window.
started=$(journey_now_ms)
"$zelto" 2>"$home/normal.err" &
pid=$!
journey_window "All Photographs — Zelto" || journey_fail "no library window at a normal start: $(cat "$home/normal.err")"
normal=$(($(journey_now_ms) - started))
echo "a normal start showed its library window after $normal ms"
journey_stop
# The temporary catalog's window comes within the order of that: twice it,
# and a few seconds for a machine that is busy just then.
limit=$(((2 * normal + 999) / 1000 + 4))

# What the folder holds, by kind and content (the index of the log, -shm,
# which readers update, aside).
folder_state() {
  (cd "$data" && find . ! -name '*-shm' -printf '%y %p\n' | sort && find . -type f ! -name '*-shm' -exec sha256sum {} + | sort)
}
# One start: the library window comes within the limit and says why.
run_unopenable() {
  local name=$1 before
  before=$(folder_state)
  started=$(journey_now_ms)
  "$zelto" 2>"$home/$name.err" &
  pid=$!
  journey_wait_within "$limit" journey_titled ".* — Zelto" ||
    journey_fail "$name: no library window $limit s after the start; the program said: $(cat "$home/$name.err")"
  echo "$name: the library window came after $(($(journey_now_ms) - started)) ms"
  journey_window "— Zelto" || journey_fail "$name: no library window"
  if command -v tesseract >/dev/null; then
    journey_foot_says "$home/$name" "Could not open the catalog" 1200x180+0+650 ||
      { import -window root "$artefacts/journey-catalog-cannot-be-opened-$name.png"; journey_fail "$name: the window does not say that the catalog could not be opened"; }
    import -window root "$artefacts/journey-catalog-cannot-be-opened-$name.png"
  fi
  journey_running "$pid" || journey_fail "$name: zelto ended"
  journey_stop
  [ "$(folder_state)" = "$before" ] || journey_fail "$name: the data folder was changed"
}

mkdir -p "$artefacts"
rm -f "$catalog" "$catalog"-wal "$catalog"-shm
mkfifo "$catalog"
run_unopenable pipe
mount --bind "$data" "$data" && mount -o remount,bind,ro "$data" || journey_fail "the data folder could not be mounted read-only"
run_unopenable pipe-read-only
umount "$data"
rm -f "$catalog"
mkdir "$catalog"
run_unopenable folder
rmdir "$catalog"

# A catalog of three photos, whose log a folder stands in for.
journey_card "$raw" 3
journey_start_on "$zelto" 3
journey_stop
sqlite3 "$catalog" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
rm -f "$catalog"-wal
mkdir "$catalog"-wal
run_unopenable wal-folder
rmdir "$catalog"-wal
mkfifo "$catalog"-wal
run_unopenable wal-pipe
echo "journey passed: a catalog that cannot be opened (a pipe, also on a read-only disk, a folder, a folder or a pipe for its log) gave a library window on a temporary catalog within $limit s, and nothing was changed"
