#!/usr/bin/env bash
# Journey: the real program on a 1280 × 800 screen under Xvfb with openbox,
# whose title bar and borders frame each window. The library window (1200 ×
# 800 of its own) and the Import window open with their frames, decorations
# included, wholly on the screen.
# Usage: windows_fit_a_small_screen.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
JOURNEY_XVFB_SCREEN=1280x800x24
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
[ -n "${DISPLAY:-}" ] && command -v openbox >/dev/null && command -v xprop >/dev/null && command -v xwininfo >/dev/null || {
  echo "journey skipped: it needs Xvfb, openbox, xprop and xwininfo"
  exit 0
}
journey_needs_xdotool
journey_home
journey_card "$raw" 1
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
journey_wait_for journey_wm_ready || journey_fail "openbox did not start"
journey_start_on "$zelto" 1

# The frame of window $1 (its decorations around it) lies within the screen.
framed_on_screen() {
  local info extents left right top bottom x y w h
  info=$(xwininfo -id "$1") || return 1
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r left right top bottom <<<"$extents"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  frame="$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le 1280 ] && [ $((y + h + bottom)) -le 800 ]
}

journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
library=$window
journey_wait_for framed_on_screen "$library" || journey_fail "the library window's frame $frame runs past the 1280x800 screen"
import -window root "$artefacts/journey-small-screen-library.png"
xdotool windowactivate --sync "$library" 2>/dev/null || xdotool windowfocus --sync "$library"
xdotool key --window "$library" ctrl+alt+shift+i
journey_window "Import" || journey_fail "the Import window never appeared"
journey_wait_for framed_on_screen "$window" || journey_fail "the Import window's frame $frame runs past the 1280x800 screen"
import -window root "$artefacts/journey-small-screen-import.png"
journey_stop
echo "journey passed: both windows are framed within the 1280x800 screen"
