#!/usr/bin/env bash
# Journey: how long noise reduction dragged in the real editor takes to
# settle, with the photo fitted and at 100 %. The Noise reduction slider is
# dragged as a photographer drags it (ten values 50 ms apart, from 50 to 96
# and back), and the photo is watched from the release until it stays the
# same for 2 s: the time to its last change is the drag's settling. Each
# zoom gives the median of six drags. The journey prints them (the goal of
# a second is held by bench/develop's BM_EditorDragSettle, as a busy
# machine's figures say nothing); it fails when a drag is not stored or
# the photo never stops changing. Needs Xvfb and xdotool.
# Usage: noise_reduction_settles.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
[ -n "$JOURNEY_SCREEN" ] || { echo "skipped: the settling is timed by zelto_journey_screen"; exit 77; }
journey_detail_group noise
shot 2-panel
photo=850x560+25+100
# The Noise reduction track: 0 at x 920, 100 at x 1181.
track_y=393
at() { echo $((920 + (1181 - 920) * $1 / 100)); }
drag() {  # FROM TO: ten values 50 ms apart, the release with the last; prints the settling in ms
  local from=$1 to=$2 step
  xdotool mousemove "$(at "$from")" "$track_y" mousedown 1
  for step in $(seq 1 10); do
    sleep 0.05
    xdotool mousemove "$(at $((from + (to - from) * step / 10)))" "$track_y"
  done
  xdotool mouseup 1
  "$JOURNEY_SCREEN" settle root "$photo" 2000
}
settling() {  # NAME: six drags; prints their median
  local times=() t
  for run in 1 2 3; do
    t=$(drag 50 96); times+=("$t")
    t=$(drag 96 50); times+=("$t")
  done
  echo "$1: ${times[*]} ms" >&2
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print int((v[3] + v[4]) / 2) }'
}
fit=$(settling "fitted")
recipe_until '$.detail.lumaNoiseReduction'
shot 3-fitted
# Actual pixels in the middle of the photo (a double-click there).
xdotool mousemove 450 400 click --repeat 2 --delay 80 1
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the zoomed photo never settled"
actual=$(settling "at 100 %")
shot 4-actual
echo "noise reduction settles in $fit ms fitted, $actual ms at 100 % (median of six drags each)"
[ "$(recipe '$.detail.lumaNoiseReduction')" = 50.0 ] || [ "$(recipe '$.detail.lumaNoiseReduction')" = 50 ] ||
  journey_fail "the last drag's Noise reduction is $(recipe '$.detail.lumaNoiseReduction'), not 50"
journey_stop
[ "$fit" -ge 0 ] && [ "$actual" -ge 0 ] || journey_fail "the photo was still changing a minute after a release"
echo "journey passed: noise reduction dragged in the editor settles"
