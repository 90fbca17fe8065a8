#!/usr/bin/env bash
# Journey: the real program looks up the place of a photo that carries a GPS
# position against a hostile geocoding service (test support's
# zelto_hostile_geocoder on 127.0.0.1). An answer nested 200,000 levels
# deep neither crashes it nor stays with it: a second start asks the service
# again and survives again. Then, while the service trickles its answer one
# byte every 5 s, Ctrl+Q ends the process within 3 s (it says how soon, in
# milliseconds), with status 0, and the next start opens the catalog (the
# quit left no lock behind). Needs Xvfb and xdotool.
# Usage: place_lookup_survives_hostile_answers.sh <zelto> <zelto_hostile_geocoder> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 hostile=$2 artefacts=$3 raw=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
unset ZELTO_SMOKE  # the background place lookup runs as for a user
journey_needs_xdotool
wm="" service="" pid=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
fi
trap '[ -n "$service" ] && kill "$service" 2>/dev/null; journey_stop; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$home"' EXIT
[ -z "$wm" ] || journey_wait_for journey_wm_ready || journey_fail "openbox did not start"

# One photo taken in Lisbon.
mkdir -p "$home/card"
cp "$raw" "$home/card/IMG_0001.CR2"
exiftool -q -overwrite_original -GPSLatitude=38.7223 -GPSLatitudeRef=N -GPSLongitude=9.1393 -GPSLongitudeRef=W \
  "$home/card/IMG_0001.CR2"

# The hostile service in mode $1, its counts in $home/$1/.
serve() {
  [ -n "$service" ] && { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
  mkdir -p "$home/$1"
  "$hostile" "$1" "$home/$1" &
  service=$!
  journey_wait_for test -s "$home/$1/port" || journey_fail "the hostile service ($1) did not start"
  export ZELTO_GEOCODER_URL=http://127.0.0.1:$(cat "$home/$1/port")
}
count() { cat "$home/$1/$2" 2>/dev/null || echo 0; }
at_least() { [ "$(count "$1" "$2")" -ge "$3" ]; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Ctrl+Q to the library window once the program has finished its start-up
# work (on a loaded machine the decode of the photo alone can outlast the
# limit, and the quit is to show what the network holds, not the CPU); sets
# $took to how long the process took to end, in ms, and fails unless it
# ended with status 0 within $1 seconds.
quit_within() {
  local limit=$1 started status
  journey_wait_for journey_idle "$pid" || echo "the program was still busy when Ctrl+Q was pressed"
  # The keyboard's focus is set on the window first: without a window
  # manager a click may leave it with the pointer, and xdotool then sends
  # the window a synthetic key that the program need not take.
  journey_focus "$window"
  started=$(now_ms)
  xdotool key ctrl+q
  while journey_running "$pid" && [ $(($(now_ms) - started)) -le $((limit * 1000)) ]; do sleep 0.02; done
  took=$(($(now_ms) - started))
  if journey_running "$pid"; then
    import -window root "$artefacts/journey-hostile-quit-failed.png"
    journey_fail "the program still runs $took ms after Ctrl+Q ($(journey_quit_state "$window"))"
  fi
  set +e; wait "$pid"; status=$?; set -e
  [ "$status" -eq 0 ] || journey_fail "the program ended with status $status after Ctrl+Q"
  pid=""  # ended: waits no longer stop for it
}
# Starts the program; true once the lookup of the start before has come
# back as $2 answers of the service in mode $1 and the program still shows
# its grid afterwards.
start_and_survive() {
  journey_start_on "$zelto" 1
  journey_wait_for at_least "$1" answered "$2" ||
    journey_fail "start $2: the $1 service answered $(count "$1" answered) times, not $2 (asked $(count "$1" requests))"
  journey_grid_ready || journey_fail "start $2: the library window shows no photo after the $1 answer"
  journey_running "$pid" || journey_fail "start $2: the program ended after the $1 answer"
}

serve deep
start_and_survive deep 1
import -window root "$artefacts/journey-hostile-deep-answer.png"
quit_within 30
echo "after the deep answer: ended $took ms after Ctrl+Q"
# Nothing of the answer was kept: the second start asks again.
start_and_survive deep 2
quit_within 30
echo "after the second deep answer: ended $took ms after Ctrl+Q"
[ -z "$(ls -A "$XDG_CACHE_HOME/geocode-glib" 2>/dev/null)" ] || journey_fail "answers were cached in $XDG_CACHE_HOME/geocode-glib"

serve trickle
journey_start_on "$zelto" 1
journey_wait_for at_least trickle requests 1 || journey_fail "the program never asked the trickling service"
journey_grid_ready || journey_fail "the library window shows no photo"
quit_within 30
echo "with a trickling request open: ended $took ms after Ctrl+Q ($([ "$took" -le 3000 ] && echo within || echo "later than") 3 s)"
[ "$took" -le 3000 ] || journey_fail "quitting waited for the network: $took ms"
[ "$(count trickle answered)" -eq 0 ] || journey_fail "the trickled answer was finished, so nothing was open at the quit"

# The quit left no lock: the next start opens the catalog and its grid.
"$zelto" "$home/card" 2> "$home/next.err" &
pid=$!
journey_grid_ready || journey_fail "the start after the quit shows no grid: $(cat "$home/next.err")"
grep -q "already open" "$home/next.err" && journey_fail "the start after the quit found the catalog held: $(cat "$home/next.err")"
quit_within 30
echo "journey passed: the deep answers crashed nothing and were not kept, and quit did not wait for the trickling service"
