#!/usr/bin/env bash
# Journey: a folder of photos on a share whose every open answers in 150 to
# 300 ms (the tests' own FUSE server), given to the real program on its
# command line, which adds them to a fresh catalog where they lie, a
# hundred at a time. With none, a hundred or two hundred of them in the
# catalog (the instant changes from round to round), the library window is
# closed by the window manager: the program asks whether to quit while
# photos are still being added and keeps its window, or has ended. Asked, it quits on Quit (every third
# round), and otherwise once the import has ended, all the photos then in
# the catalog. Every other round the program is held (stopped) over the
# close, as a program busy for seconds is: the window manager says that it
# does not respond and puts up its own question whether to end it, which
# it takes away once the program answers again; the close is then met
# as in any round. At no moment does the program run on without a window
# on the display. Many rounds, each on a fresh catalog, under Xvfb with
# openbox; saves journey-close-import-*.png.
# Usage: close_during_a_slow_import.sh <zelto> <artefacts-folder> <raw-file> <slow-fuse-server> [rounds]
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4 rounds=${5:-10}
photos=300
# How many photos are in the catalog when the window is closed, round after round.
close_instants=(100 0 200 100 200)
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract sqlite3 wmctrl" "$0" "$@"
journey_openbox
journey_share_copies "$raw" "$photos"
mkdir -p "$home/nas"
"$server_bin" "$home/nas-real" "$home/nas" 150 300 &
server=$!
trap 'kill -CONT "${pid:-}" 2>/dev/null || true; journey_stop; kill -9 "$server" 2>/dev/null || true; umount -l "$home/nas" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
pid="" journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"

library_title="All Photographs — Zelto"
# True while the program runs with none of its windows on the display.
windowless() {
  journey_running "$pid" && ! xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 &&
    ! xdotool search --onlyvisible --name "Zelto" >/dev/null 2>&1
}
# A program without a window is ending: it has ended within 20 s (its end
# waits a few seconds at most for work on the share), or fails the journey.
never_windowless() {
  local i
  windowless || return 0
  for ((i = 0; i < 100; i++)); do
    journey_running "$pid" || return 0
    sleep 0.2
  done
  windowless && journey_fail "round $round: the program runs on without a window; its threads: $(journey_threads "$pid" | grep -v futex_wait)"
  return 0
}
# The window manager's mark on a window whose program does not answer it.
not_responding() {
  xprop -id "$window" _NET_WM_VISIBLE_NAME 2>/dev/null | grep -q "Not Responding"
}
responding() { ! not_responding; }
# The program has ended, or its window asks whether to quit (the shot in $question).
answered_close() {
  journey_ended "$pid" && return 0
  never_windowless
  journey_mapped "$library_title" && journey_asks_to_quit "$window" "$question"
}
# The program ends within S seconds, never without a window meanwhile.
ends_with_its_window() {
  local deadline=$((SECONDS + $1))
  while journey_running "$pid"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    never_windowless
    sleep 0.2
  done
  wait "$pid" 2>/dev/null || true
}

for round in $(seq 1 "$rounds"); do
  rm -rf "$XDG_DATA_HOME/Zelto" "$XDG_CACHE_HOME/Zelto"
  question=$artefacts/journey-close-import-$round.png
  "$zelto" "$home/nas" 2>"$home/zelto-$round.err" &
  pid=$!
  journey_window "$library_title" || journey_fail "round $round: the library window never appeared"
  closed_at=${close_instants[$(((round - 1) % ${#close_instants[@]}))]}
  journey_wait_for journey_at_least "$closed_at" || journey_fail "round $round: only $(journey_photo_count) photos were added"
  added=$(journey_photo_count)
  [ "$added" -lt "$photos" ] || journey_fail "round $round: the import ended before the window was closed; more photos are needed"
  held=","
  if [ $((round % 2)) = 0 ]; then
    held=", held over the close until the window manager offered to end it,"
    kill -STOP "$pid"
  fi
  wmctrl -i -c "$window"
  if [ $((round % 2)) = 0 ]; then
    journey_wait_within 60 not_responding || {
      kill -CONT "$pid"
      journey_fail "round $round: the window manager never said that the held program does not respond"
    }
    kill -CONT "$pid"
    journey_wait_within 60 responding || journey_ended "$pid" || journey_fail "round $round: the program answered the window manager no more once let go"
  fi
  # The wait gives up when the program ends between two of its looks: an end is an answer.
  journey_wait_within 60 answered_close || journey_ended "$pid" ||
    journey_fail "round $round: neither a quit question nor the program's end 60 s after the window was closed: $(journey_quit_state "$window")"
  if journey_ended "$pid"; then
    echo "round $round: closed at $added photos$held the program ended at once"
    wait "$pid" 2>/dev/null || true
    continue
  fi
  # Photos reach the catalog as they are read, so the close may come once
  # the last was added, while their sidecars are still written: the question
  # then names that work instead.
  journey_read_text "$question" | grep -Eq "still being (added|written)" ||
    journey_fail "round $round: the quit question does not name the work still under way: $(journey_read_text "$question")"
  if [ $((round % 3)) = 0 ]; then
    xdotool key --window "$window" Return 2>/dev/null || true
    ends_with_its_window 20 || journey_fail "round $round: the program still runs 20 s after Quit: $(journey_quit_state "$window")"
    echo "round $round: closed at $added photos$held asked, and Quit ended the program"
    continue
  fi
  ends_with_its_window 240 || journey_fail "round $round: the program still runs 240 s after the close: $(journey_quit_state "$window")"
  [ "$(journey_photo_count)" = "$photos" ] ||
    journey_fail "round $round: the program ended with the import, but the catalog holds $(journey_photo_count) of $photos photos; it said: $(tail -20 "$home/zelto-$round.err")"
  echo "round $round: closed at $added photos$held asked, and the program quit once the import ended with all $photos photos"
done
echo "journey passed: in $rounds rounds a close during the import asked or ended the program, and no program ran on without a window"
