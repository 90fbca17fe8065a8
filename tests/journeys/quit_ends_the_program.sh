#!/usr/bin/env bash
# Journey: Ctrl+Q ends the real program whatever is open (it says how soon): after
# Settings was opened and closed, after the Tether window was opened, with
# two windows open, and during an export (after the question, answered
# "Quit"). A second start on the catalog of a running program tells the
# user and opens nothing. Runs under Xvfb with openbox where it can, and
# saves screenshots of the quit question and of the second start's notice.
# Usage: quit_ends_the_program.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
fi
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_home
journey_card "$raw" "$copies"
journey_defaults "\"exportDestination\": \"$home/exports\""
mkdir -p "$home/exports"
journey_start_on "$zelto" "$copies"
journey_needs_xdotool
wm=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
fi
trap 'journey_stop; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$home"' EXIT

# True while process $1 runs (an ended child that was not yet waited for is not running).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
# Ctrl+Q ends the program within a second or two on an idle machine; a quit
# that waits for a photo's decode in flight can take several on a loaded one.
JOURNEY_QUIT_LIMIT=30
# The first shown window whose name matches $1, waiting up to 15 s (a window
# of an ending process may vanish under xdotool's feet: it only retries).
wait_window() {
  local w
  for _ in $(seq 1 75); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  journey_fail "no window named $1"
}
library_window() { wait_window 'Zelto$'; }
focus_library() {
  local w
  w=$(library_window)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool mousemove --window "$w" 600 400 click 1
  sleep 0.4
}
# Quits with Ctrl+Q (answering the question with Return when $1 is "asked")
# and fails unless the process ends.
quit_and_see_it_gone() {
  local state=$1
  focus_library
  xdotool key ctrl+q
  if [ "${2:-}" = asked ]; then
    sleep 1
    if running "$pid"; then
      import -window root "$artefacts/journey-quit-question.png"
      xdotool key Return
    else
      echo "quit $state: the export had ended before Ctrl+Q, so nothing was asked"
    fi
  fi
  # How long the quit takes is reported, not asserted: a loaded machine only
  # makes it longer. The journey fails when the program does not end at all.
  local started=$SECONDS
  while [ $((SECONDS - started)) -le "$JOURNEY_QUIT_LIMIT" ]; do
    running "$pid" || { wait "$pid" 2>/dev/null || true; echo "quit $state: ended within $((SECONDS - started)) s"; return 0; }
    sleep 0.1
  done
  import -window root "$artefacts/journey-quit-failed.png"
  journey_fail "quit $state: the program still runs ${JOURNEY_QUIT_LIMIT} s after Ctrl+Q (active window: $(xdotool getactivewindow getwindowname 2>/dev/null))"
}
restart() { journey_start_on "$zelto" "$copies"; sleep 2; }

sleep 2
# After Settings: opened and closed again.
focus_library
xdotool key ctrl+comma
wait_window '^Settings$' >/dev/null
sleep 0.8
xdotool key alt+F4
sleep 0.5
quit_and_see_it_gone "after Settings"

# After the Tether window, still open behind the library window.
restart
focus_library
xdotool key ctrl+shift+t
wait_window '^Tether$' >/dev/null
sleep 1
quit_and_see_it_gone "after Tether"

# With two windows open beside the library window: Settings and Tether.
restart
focus_library
xdotool key ctrl+comma
wait_window '^Settings$' >/dev/null
focus_library
xdotool key ctrl+shift+t
wait_window '^Tether$' >/dev/null
sleep 1
quit_and_see_it_gone "with two windows open"

# A second start while one runs: told, and nothing opened.
restart
"$zelto" "$home/card" 2> "$home/second.err" &
second=$!
wait_window 'Zelto Is Already Open' >/dev/null
sleep 0.8
import -window root "$artefacts/journey-second-start.png"
grep -q 'is already open in another Zelto window (process '"$pid"')' "$home/second.err" ||
  journey_fail "the second start did not say which process holds the catalog: $(cat "$home/second.err")"
xdotool key Return
for _ in $(seq 1 30); do running "$second" || break; sleep 0.1; done
running "$second" && { kill "$second"; journey_fail "the second start did not end"; }
set +e; wait "$second"; status=$?; set -e
[ "$status" -eq 1 ] || journey_fail "the second start ended with $status, not 1"

# During an export: asked first, then ended.
focus_library
xdotool key ctrl+a
sleep 0.3
xdotool key ctrl+shift+e
sleep 1.5
xdotool key Return
sleep 0.3
quit_and_see_it_gone "during an export" asked
echo "journey passed: quit ends the program in every state"
