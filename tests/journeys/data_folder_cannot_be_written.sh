#!/usr/bin/env bash
# Journey: the data folder lies on a disk mounted read-only (the folder
# bound over itself read-only, as root), once empty and once holding a
# catalog of three photos. The real program, started as from the desktop,
# does not end: it opens its library window, says in that window why
# nothing can be saved (a temporary catalog for the empty folder, the
# catalog open read-only for the other, whose photos stay in view) in one
# notice, and changes no byte of the folder. Then the folder holding the
# catalog is made immutable (chattr +i) and the same holds. Screenshots:
# journey-data-folder-read-only-{empty,catalog,immutable}.png. Without the
# right to mount it is skipped; without chattr +i, its immutable part.
# Usage: data_folder_cannot_be_written.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
data=$XDG_DATA_HOME/Zelto
mkdir -p "$data"
mount --bind "$data" "$data" 2>/dev/null || { echo "journey skipped: cannot mount here"; exit 0; }
trap 'journey_stop; chattr -i "$data" 2>/dev/null || true; umount -l "$data" 2>/dev/null || true; rm -rf "$home"' EXIT
umount "$data"
# The private mount table, written again while the folder is mounted.
read_only() {
  mount --bind "$data" "$data" && mount -o remount,bind,ro "$data" || { echo "journey skipped: cannot mount read-only here"; exit 0; }
  touch "$data/probe" 2>/dev/null && journey_fail "the data folder is still writable"
  journey_mounts "$home/mountinfo"
}
# What the folder holds, but for the index of the catalog's log (-shm),
# which readers update as they read where they can and which holds no
# change of its own.
folder_state() {
  (cd "$data" && find . -type f ! -name '*-shm' -exec sha256sum {} + | sort | sha256sum)
}
# One run: the program stays, its window comes, and it says why in one notice.
run_read_only() {
  local name=$1 pattern=$2
  before=$(folder_state)
  "$zelto" "${@:3}" 2> "$home/$name.err" &
  pid=$!
  journey_wait_for journey_titled ".* — Zelto" || journey_fail "$name: no library window; the program said: $(cat "$home/$name.err")"
  grep -q "cannot write its data folder" "$home/$name.err" || journey_fail "$name: nothing said on stderr"
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    journey_window "— Zelto" || journey_fail "$name: no library window"
    journey_foot_says "$home/$name" "$pattern" || journey_fail "$name: the window does not say why changes cannot be saved"
    import -window root "$artefacts/journey-data-folder-read-only-$name.png"
    # One notice: its words are not said twice.
    [ "$(journey_read_text "$home/$name.png" | grep -o "NOT be saved\|cannot be saved" | wc -l)" -le 1 ] ||
      journey_fail "$name: the notice is shown twice"
  fi
  kill -0 "$pid" 2>/dev/null || journey_fail "$name: zelto ended"
  journey_stop
  [ "$(folder_state)" = "$before" ] ||
    journey_fail "$name: the data folder was changed"
}

read_only
run_read_only empty "Could not open the catalog .*NOT be saved"
umount "$data"

# A catalog of three photos, made while the folder could be written.
journey_card "$raw" 3
journey_start_on "$zelto" 3
journey_stop
read_only
run_read_only catalog "The catalog is open read-only because its disk"
umount "$data"

# The same folder made immutable (chattr +i), where its file system allows
# it: nothing can be created, renamed or removed in it.
if chattr +i "$data" 2>/dev/null; then
  touch "$data/probe" 2>/dev/null && journey_fail "the immutable data folder is still writable"
  run_read_only immutable "The catalog is open read-only because"
  chattr -i "$data"
else
  echo "immutable part skipped: the file system of $data does not take chattr +i"
fi
echo "journey passed: a data folder that cannot be written opened a window that says why, and stayed as it was"
