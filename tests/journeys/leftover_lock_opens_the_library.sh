#!/usr/bin/env bash
# Journey: with no Zelto running, what an earlier start left at the place of
# the catalog's lock file never keeps the real program out. An empty lock
# file (a power cut just after a start) and one of random bytes, three days
# old: the library opens. A second start while the first runs still says
# that the catalog is already open, naming the first's process, and opens
# nothing. A folder at the lock file's place: the start says that it cannot
# tell whether another window has the catalog, naming the file, and Open
# Anyway (Quit has the focus) opens the library. Screenshots:
# journey-leftover-lock-{empty,garbled,second-start,folder,folder-opened}.png.
# Usage: leftover_lock_opens_the_library.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_needs_xdotool
journey_openbox
trap 'journey_stop; kill "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
journey_card "$raw" 1
journey_start_on "$zelto" 1
journey_stop

lock=$XDG_DATA_HOME/Zelto/zelto.lock
[ -e "$lock" ] && journey_fail "a clean end left the lock file $lock"
held_title="Zelto Is Already Open"
doubt_title="Zelto Cannot Tell Whether the Catalog Is Open"

# No start window of a held or doubtful catalog is up.
no_alert() { ! journey_mapped "$held_title" && ! journey_mapped "$doubt_title"; }
# The library window ($window) is up and drawn, or an alert in its place.
library_or_alert() { journey_mapped "All Photographs — Zelto" || ! no_alert; }

# Starts the program on its catalog (its pid in $pid), whose library window
# must open: its screenshot goes to journey-leftover-lock-$1.png.
library_opens() {
  "$zelto" 2>"$home/$1.err" &
  pid=$!
  journey_wait_for library_or_alert || journey_fail "$1: neither the library nor a notice came: $(cat "$home/$1.err")"
  no_alert || {
    import -window root "$artefacts/journey-leftover-lock-$1.png"
    journey_fail "$1: the start showed a notice in place of the library: $(cat "$home/$1.err")"
  }
  journey_window "All Photographs — Zelto" || journey_fail "$1: the library window never appeared"
  journey_wait_for journey_drawn "$window" || journey_fail "$1: the library window was never drawn"
  import -window root "$artefacts/journey-leftover-lock-$1.png"
}

# An empty lock file, as a power cut just after a start can leave it.
: >"$lock"
library_opens empty

# A second start while this one runs: the catalog is already open.
first=$pid
"$zelto" 2>"$home/second.err" &
second=$!
journey_wait_for journey_mapped "$held_title" || {
  kill "$second" 2>/dev/null || true
  journey_fail "the second start showed no notice that the catalog is already open: $(cat "$home/second.err")"
}
held=$window
journey_wait_for journey_drawn "$held" || journey_fail "the already-open notice was never drawn"
journey_raise "$held"
import -window root "$artefacts/journey-leftover-lock-second-start.png"
grep -q "is already open in another Zelto window (process $first)" "$home/second.err" ||
  journey_fail "the second start did not name the first's process $first: $(cat "$home/second.err")"
journey_focus "$held"
xdotool key Return
for _ in $(seq 1 50); do journey_running "$second" || break; sleep 0.2; done
journey_running "$second" && { kill "$second"; journey_fail "the second start did not end at OK"; }
set +e; wait "$second"; status=$?; set -e
[ "$status" -eq 1 ] || journey_fail "the second start ended with $status, not 1"
journey_running "$first" || journey_fail "the first start ended with the second"
journey_stop

# Random bytes, three days old.
head -c 700 /dev/urandom >"$lock"
touch -d '3 days ago' "$lock"
library_opens garbled
journey_stop

# A folder at the lock file's place: nothing can tell, the start asks.
rm -f "$lock"
mkdir "$lock"
"$zelto" 2>"$home/folder.err" &
pid=$!
journey_wait_for journey_mapped "$doubt_title" || journey_fail "no window said that the lock cannot tell: $(cat "$home/folder.err")"
doubt=$window
journey_wait_for journey_drawn "$doubt" || journey_fail "the window of a lock that cannot tell was never drawn"
journey_raise "$doubt"
import -window root "$artefacts/journey-leftover-lock-folder.png"
grep -q "Zelto cannot tell whether the catalog .* is open in another Zelto window: its lock file $lock is not a file" \
  "$home/folder.err" || journey_fail "the start did not name the lock file: $(cat "$home/folder.err")"
journey_mapped "All Photographs — Zelto" && journey_fail "the library opened before the user chose to"
# Quit has the focus: Tab moves it to Open Anyway, which Space presses.
journey_focus "$doubt"
xdotool key Tab space
journey_window "All Photographs — Zelto" || journey_fail "Open Anyway did not open the library"
journey_wait_for journey_drawn "$window" || journey_fail "the library window opened anyway was never drawn"
import -window root "$artefacts/journey-leftover-lock-folder-opened.png"
journey_stop
[ -d "$lock" ] || journey_fail "the folder at the lock file's place was touched"
echo "journey passed"
