#!/usr/bin/env bash
# Journey harness: journeys started at the same instant (as ctest runs them
# side by side) each get an X server of their own. Eight start together;
# each must reach its own display while the others hold theirs.
# Usage: displays_side_by_side.sh
set -euo pipefail
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
case "${1:-}" in
  child)
    status=0
    (journey_under_xvfb "$0" on-display "$2") || status=$?
    [ "$status" -eq 0 ] || touch "$2.failed"
    exit "$status"
    ;;
  on-display)
    xdpyinfo >/dev/null 2>&1 || { echo "no X server answers on $DISPLAY"; exit 1; }
    echo "$DISPLAY" > "$2.display"
    go="$(dirname "$2")/go"
    started() { [ -e "$go" ]; }
    journey_wait_for started || { echo "the others never started"; exit 1; }
    exit 0
    ;;
esac
command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null || { echo "journey skipped: no Xvfb"; exit 0; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset ZELTO_JOURNEY_DISPLAY
pids=()
for i in 1 2 3 4 5 6 7 8; do
  "$0" child "$out/$i" > "$out/$i.log" 2>&1 &
  pids+=($!)
done
all_shown() { [ "$(find "$out" -name '*.display' -o -name '*.failed' | wc -l)" -eq 8 ]; }
journey_wait_for all_shown || true
touch "$out/go"
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
if [ "$failed" -ne 0 ]; then
  cat "$out"/*.log
  echo "$failed of 8 journeys started together found no display of their own"
  exit 1
fi
distinct=$(cat "$out"/*.display | sort -u | wc -l)
[ "$distinct" -eq 8 ] || { cat "$out"/*.display; echo "8 journeys shared $distinct displays"; exit 1; }
echo "journey passed: eight journeys started together each had a display of its own"
