#!/usr/bin/env bash
# Journey: two real programs on one catalog whose lock the kernel cannot
# settle alone never both write it.
# - zelto.lock read-only (chmod 0444, as a restore leaves it; the programs
#   run as the user nobody, whom the mode binds): the first start opens the
#   library, and a second start says that the catalog is already open in the
#   first's process, and opens nothing.
# - zelto.lock marked immutable (chattr +i, which binds root too): no start
#   can put a new lock file in its place, so each asks; Open Anyway opens the
#   library.
# - The catalog on a share that grants every lock (each machine's locks its
#   own), the first start under another host name ("darkroom-2"): a start
#   here gets the lock from its kernel, yet says which computer has the
#   catalog open and opens nothing until Open Anyway.
# Screenshots: journey-lock-{read-only-second,immutable,other-host}.png.
# Usage: catalog_lock_held_elsewhere.sh <zelto> <artefacts-folder> <raw-file> <fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 fuse_server=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_needs_xdotool
journey_openbox
cleanup() {
  journey_stop
  for p in ${first:-} ${second:-}; do kill "$p" 2>/dev/null || true; done
  chattr -i "${lock:-/nonexistent}" 2>/dev/null || true
  [ -n "${server:-}" ] && { umount -l "$home/share" 2>/dev/null || true; kill "$server" 2>/dev/null || true; }
  kill "$wm" 2>/dev/null || true
  # A program ended by its signal still writes its settings as it goes.
  for p in ${first:-} ${second:-}; do wait "$p" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
journey_card "$raw" 1
journey_start_on "$zelto" 1
journey_stop

library="All Photographs — Zelto"
held_title="Zelto Is Already Open"
doubt_title="Zelto Cannot Tell Whether the Catalog Is Open"
lock=$XDG_DATA_HOME/Zelto/zelto.lock

# The number of library windows shown.
libraries() { xdotool search --onlyvisible --name "$library" 2>/dev/null | wc -l; }
# Waits for the end of process $1, which must not outlive its window.
ended() {
  pid=$1 journey_wait_for eval '! journey_running '"$1" || journey_fail "process $1 did not end"
  wait "$1" 2>/dev/null || true
}
# Return, which presses the default button of the second start's window, ends it.
second_quits() {
  journey_focus "$window"
  xdotool key Return
  ended "$second"
  second=""
}
# ... and the first program is ended too.
both_end() {
  second_quits
  kill "$first"
  ended "$first"
  first=""
}
# Starts the program (through "$@" before it) with its stderr in $home/$name.err; its pid in $started.
start() {
  local name=$1
  shift
  "$@" "$zelto" 2>"$home/$name.err" &
  started=$!
  pid=$started  # the waits end early once it has ended
}
# Waits for window $1 of start $2 (process $3), drawn, and shoots it to journey-lock-$2.png.
shown() {
  journey_window "$1" || journey_fail "$2: no window \"$1\": $(cat "$home/$2.err")"
  journey_wait_for journey_drawn "$window" || journey_fail "$2: the window \"$1\" was never drawn"
  journey_raise "$window"
  import -window root "$artefacts/journey-lock-$2.png"
}

# --- A read-only lock file, the programs run as nobody.
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  chown -R nobody "$home"
  as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  : >"$lock"
  chown nobody "$lock"
  chmod 0444 "$lock"
  start read-only-first "${as_nobody[@]}"
  first=$started
  journey_window "$library" || journey_fail "the first start on a read-only lock file opened no library: $(cat "$home/read-only-first.err")"
  start read-only-second "${as_nobody[@]}"
  second=$started
  shown "$held_title" read-only-second
  [ "$(libraries)" = 1 ] || journey_fail "two library windows on one catalog"
  grep -q "is already open in another Zelto window (process $first)" "$home/read-only-second.err" ||
    journey_fail "the second start did not name the first's process $first: $(cat "$home/read-only-second.err")"
  both_end
  chown -R root "$home"
else
  echo "no user nobody to run as: the read-only lock file is left out"
fi

# --- An immutable lock file.
rm -f "$lock"
: >"$lock"
if chattr +i "$lock" 2>/dev/null; then
  start immutable
  first=$started
  shown "$doubt_title" immutable
  grep -q "its lock file $lock cannot be written, and no new one can be put in its place" "$home/immutable.err" ||
    journey_fail "the start did not say that the lock file cannot be written: $(cat "$home/immutable.err")"
  [ "$(libraries)" = 0 ] || journey_fail "the library opened before the user chose to"
  # Quit has the focus: Tab moves it to Open Anyway, which Space presses.
  journey_focus "$window"
  xdotool key Tab space
  journey_window "$library" || journey_fail "Open Anyway did not open the library"
  start immutable-second
  second=$started
  journey_window "$doubt_title" || journey_fail "the second start did not ask: $(cat "$home/immutable-second.err")"
  [ "$(libraries)" = 1 ] || journey_fail "the second start opened the library without asking"
  both_end
  chattr -i "$lock"
else
  echo "no chattr +i on this file system: the immutable lock file is left out"
fi
rm -f "$lock"

# --- A share that grants every lock, the first start on another computer.
mkdir -p "$home/real" "$home/share"
cp -a "$XDG_DATA_HOME/." "$home/real/"
"$fuse_server" --granting-locks "$home/real" "$home/share" 0 0 &
server=$!
pid="" journey_wait_for mountpoint -q "$home/share" || journey_fail "the share did not mount"
export XDG_DATA_HOME=$home/share
if ! unshare --uts true 2>/dev/null; then
  echo "journey skipped: no host name of its own for a program here"
  exit 77
fi
start other-host-first unshare --uts sh -c 'hostname darkroom-2 && exec "$0"'
first=$started
journey_window "$library" || journey_fail "the start on the other computer opened no library: $(cat "$home/other-host-first.err")"
start other-host
second=$started
shown "$doubt_title" other-host
grep -q "Zelto on the computer “darkroom-2” (process [0-9]*) has it open" "$home/other-host.err" ||
  journey_fail "the start did not name the other computer: $(cat "$home/other-host.err")"
[ "$(libraries)" = 1 ] || journey_fail "a second library window opened on the catalog in use elsewhere"
both_end
echo "journey passed"
