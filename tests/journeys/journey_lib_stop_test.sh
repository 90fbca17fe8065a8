#!/usr/bin/env bash
# journey_stopped and journey_stop, on which a journey beside a stopped
# share leans to end within its limits: journey_stopped holds only once
# every thread of a process is stopped, and journey_stop ends a program
# that ends on SIGTERM quietly, and one that does not within the wait limit,
# saying so, instead of waiting for it without end, and leaves alone a
# process the journey did not start.
# Usage: journey_lib_stop_test.sh
set -euo pipefail
. "$(dirname "$0")/journey_lib.sh"
JOURNEY_WAIT_LIMIT=3
failed=0
failure() { failed=$((failed + 1)); echo "FAILED: $1"; }

# A program of several threads, all of them asleep.
python3 -c 'import threading, time
for _ in range(4): threading.Thread(target=time.sleep, args=(60,), daemon=True).start()
time.sleep(60)' &
threads=$!
trap 'kill -CONT "$threads" 2>/dev/null; kill -KILL "$threads" ${pid:-} 2>/dev/null || true' EXIT
threaded() { [ "$(ls "/proc/$threads/task" | wc -l)" -ge 5 ]; }
continued() { [[ $(ps -o stat= -p "$threads") != T* ]]; }
pid="" journey_wait_for threaded || failure "the program never had its five threads"
! journey_stopped "$threads" || failure "journey_stopped says a running program is stopped"
kill -STOP "$threads"
pid="" journey_wait_for journey_stopped "$threads" || failure "journey_stopped never says a stopped program is stopped"
kill -CONT "$threads"
pid="" journey_wait_for continued || failure "the program never went on"
! journey_stopped "$threads" || failure "journey_stopped says a continued program is stopped"
journey_stopped 999999999 && failure "journey_stopped says a pid without a process is stopped"

# CASE COMMAND WORDS: journey_stop on the program COMMAND ends it within the
# wait limit and a little more, and says WORDS (nothing when empty). COMMAND
# touches the file $READY once it stands as the case wants it (its SIGTERM
# ignored, say), which is waited for: a busy machine can start it late.
stops() {
  local said started ready
  ready=$(mktemp -u)
  READY=$ready bash -c "$2" &
  pid=$!
  journey_wait_within 30 test -e "$ready" || failure "$1: the program never got ready"
  rm -f "$ready"
  started=$SECONDS
  said=$(journey_stop)
  if [ -d "/proc/$pid" ] && ! _journey_reapable "$pid"; then failure "$1: the program still runs"; fi
  [ $((SECONDS - started)) -le $((JOURNEY_WAIT_LIMIT + 3)) ] || failure "$1: journey_stop took $((SECONDS - started)) s"
  if [ -z "$3" ]; then
    [ -z "$said" ] || failure "$1: journey_stop said \"$said\""
  else
    grep -q "$3" <<<"$said" || failure "$1: journey_stop said \"$said\", not \"$3\""
  fi
  wait "$pid" 2>/dev/null || true
}
stops "a program that ends on SIGTERM" 'touch "$READY"; exec sleep 60' ""
stops "a program that ignores SIGTERM" 'trap "" TERM; touch "$READY"; while :; do sleep 0.1; done' \
  "did not end within $JOURNEY_WAIT_LIMIT s of SIGTERM"
# A pid that names a process the journey did not start (its own program
# ended long ago, and the number was given again): left alone.
stranger=$(bash -c 'sleep 60 >/dev/null 2>&1 & echo $!')
pid=$stranger
journey_stop
journey_running "$stranger" || failure "journey_stop ended a process the journey did not start"
kill "$stranger" 2>/dev/null || true
[ "$failed" -eq 0 ] && echo "journey_stopped and journey_stop passed"
