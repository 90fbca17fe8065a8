# tests/journeys/journey_lib.sh: what the journeys share (sourced).
#
#   journey_home [first-run]  a fresh HOME with every XDG folder inside it,
#                             removed when the script ends; sets $home. It is
#                             a returning user's (the welcome tour was done)
#                             unless "first-run" is given
#   journey_defaults MEMBERS  the user defaults file: the JSON object members
#                             given, as a returning user's (tour done)
#   journey_photo_count       photos in the active catalog (0 before it exists)
#   journey_card RAW N        $home/card with N copies of RAW, each with a
#                             different trailing byte (no duplicates), and
#                             their checksums in $home/sums
#   journey_start_on ZELTO N  starts the program on $home/card (its pid in $pid)
#                             and waits until N photos are catalogued
#   journey_wait_for S CMD... runs CMD every 0.2 s until it succeeds, for at
#                             most S seconds (false when it never did); a
#                             loaded machine only makes the wait longer
#   journey_stop              ends the program started on the card and waits
#                             for it (nothing when it has ended)
#   journey_fail MESSAGE      journey_stop, then prints MESSAGE and fails
#   journey_needs_xdotool     without a display or xdotool: journey_stop and
#                             end the journey as skipped
#
# A journey re-runs itself under xvfb-run where there is one, before
# sourcing this file; journeys run side by side, so each looks for a free
# display from a number of its own (two searches from the same number can
# both take it):
#   if [ -z "${ZELTO_JOURNEY_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
#     exec xvfb-run -a -n $((100 + $$ % 900)) -s "-screen 0 1600x1000x24" env ZELTO_JOURNEY_DISPLAY=xvfb "$0" "$@"
#   fi

journey_home() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_STATE_HOME=$home/state ZELTO_SMOKE=1
  if [ "${1:-}" != first-run ]; then journey_defaults ""; fi
  if [ -n "${ZELTO_JOURNEY_DISPLAY:-}" ]; then unset QT_QPA_PLATFORM; else export QT_QPA_PLATFORM=offscreen; fi
}

journey_defaults() {
  mkdir -p "$XDG_CONFIG_HOME/Zelto"
  printf '{%s"onboarding.completed.v1": true}\n' "${1:+$1, }" > "$XDG_CONFIG_HOME/Zelto/defaults.json"
}

journey_photo_count() {
  local catalog
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite 2>/dev/null | head -1)
  [ -n "$catalog" ] && sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || echo 0
}

journey_card() {
  local raw=$1 copies=$2 i name
  mkdir -p "$home/card"
  for i in $(seq 1 "$copies"); do
    name=$(printf 'IMG_%04d.CR2' "$i")
    cp "$raw" "$home/card/$name"
    printf '%04d' "$i" >> "$home/card/$name"
  done
  (cd "$home/card" && sha256sum ./*.CR2 > "$home/sums")
}

journey_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    if [ -n "${pid:-}" ]; then kill -0 "$pid" 2>/dev/null || return 1; fi
    sleep 0.2
  done
}

journey_start_on() {
  local zelto=$1 wanted=$2 count
  "$zelto" "$home/card" &
  pid=$!
  for _ in $(seq 1 150); do
    [ "$(journey_photo_count)" -ge "$wanted" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "zelto ended early"; exit 1; }
    sleep 0.2
  done
  count=$(journey_photo_count)
  [ "$count" -ge "$wanted" ] || { kill "$pid"; echo "only $count of $wanted photos were catalogued"; exit 1; }
}

journey_stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

journey_fail() {
  journey_stop
  echo "$1"
  exit 1
}

journey_needs_xdotool() {
  if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
    journey_stop
    echo "journey skipped: no display or no xdotool to type into the window"
    exit 0
  fi
}
