#!/usr/bin/env bash
# Journey: the data folder (and so the catalog, with two photos) lies on a
# share served by bindfs over a second bindfs, the NAS, whose server is then
# stopped: every look at the share is taken by the share's own server and
# waits without end in the kernel, where no signal reaches the thread that
# looks (as with sshfs when the network is gone). The real program, started
# so, shows the window saying that the catalog is being opened on the share,
# and then the one saying that the share does not answer. Quit in either
# ends the program within seconds (the goal is 2 s), its windows gone from
# the display, though a thread of it stays held in the share: the Quit
# button of the first window (Return), Ctrl+Q in the second, and the second
# closed by the window manager. Runs as root in a mount namespace of its
# own, under Xvfb with openbox; saves journey-quit-start-*.png.
# Usage: quit_in_the_start_windows.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract sqlite3 wmctrl" "$0" "$@"
journey_openbox
journey_card "$raw" 2
data=$XDG_DATA_HOME/Zelto

# The catalog of two photos, made on the disk, then served by the share.
journey_start_on "$zelto" 2
journey_stop
mkdir -p "$home/data-real" "$home/data-far"
mv "$data"/* "$home/data-real/"
near=""
bindfs -f "$home/data-real" "$home/data-far" &
far=$!
trap 'kill -CONT "$far" 2>/dev/null || true; journey_stop; for p in $(journey_programs_of_home); do kill -KILL "$p" 2>/dev/null || true; done
  umount -l "$data" 2>/dev/null || true; umount -l "$home/data-far" 2>/dev/null || true
  kill $near "$far" "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
# The share serves the NAS once it is mounted (not the folder beneath it).
pid="" journey_wait_for mountpoint -q "$home/data-far" || journey_fail "bindfs did not mount the NAS"
bindfs -f "$home/data-far" "$data" &
near=$!
pid="" journey_wait_for mountpoint -q "$data" || journey_fail "bindfs did not mount the share"
fail() { journey_share_fail "$1"; }
kill -STOP "$far"
pid="" journey_wait_for journey_share_stopped || fail "the NAS's server never stopped"

opening_title="^Zelto Is Opening Its Catalog$"
alert_title="^Zelto Cannot Open Its Catalog$"
shot=$artefacts/journey-quit-start
# The program ($quitting) has ended and no window of it is on the display.
ended_and_gone() {
  journey_ended "$quitting" && ! xdotool search --onlyvisible --name "Zelto" >/dev/null 2>&1
}
start() {
  "$zelto" 2>"$home/zelto-$1.err" &
  pid=$!
}
# quits NAME ACTION...: ACTION quits the program in its window ($window);
# it ends and its windows go within the bound.
quits() {
  local name=$1 began took
  shift
  journey_raise "$window"
  import -window "$window" "$shot-$name.png" 2>/dev/null || true
  began=$(journey_now_ms)
  # The program may end, its window gone, before a key's release is sent.
  "$@" 2>/dev/null || true
  quitting=$pid
  pid="" journey_wait_within 10 ended_and_gone ||
    fail "$name: 10 s after Quit $(journey_ended "$quitting" && echo "the program has ended, but its window is still shown" ||
      echo "the program still runs; its threads: $(journey_threads "$quitting")")"
  took=$(($(journey_now_ms) - began))
  echo "$name: Quit ended the program and took its window from the display in $took ms (goal: 2,000 ms)"
  # A loaded two-core machine adds to the goal.
  [ "$took" -le 5000 ] || fail "$name: Quit took $took ms to end the program and take its window away"
  [ -e "/proc/$quitting" ] && echo "$name: a thread of the program stays held in the share, as it may"
  return 0
}

start opening
journey_wait_within 20 journey_mapped "$opening_title" ||
  fail "no window saying that the catalog is being opened 20 s after the start: $(cat "$home/zelto-opening.err"); the windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ';'); its threads: $(journey_threads "$pid" | grep -v futex_wait)"
journey_wait_for journey_drawn "$window" || fail "the window saying that the catalog is being opened was never drawn"
journey_focus "$window" 2>/dev/null || true
# Its Quit button has the focus.
quits opening xdotool key --window "$window" Return

wait_silent() {
  start "$1"
  journey_wait_within 40 journey_mapped "$alert_title" ||
    fail "$1: no window saying that the share does not answer 40 s after the start: $(cat "$home/zelto-$1.err")"
  journey_wait_for journey_drawn "$window" || fail "$1: the window was never drawn"
  journey_start_window_says_silent "$shot-$1-silent" "$1" "the share"
}
wait_silent key
quits key xdotool key --window "$window" ctrl+q
wait_silent closed
quits closed wmctrl -i -c "$window"
echo "journey passed: with the catalog's share held, Quit in each of the start's windows ended the program and took its windows away"
