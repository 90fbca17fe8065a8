#!/usr/bin/env bash
# Journey: with the simulated Wi-Fi camera connected in the tether window,
# the photographer tabs onto the window's controls (the camera list, the
# Connect/Disconnect button) and presses Space, as the window asks: the
# shutter is released, the shot lands in the session folder and the camera
# stays connected. Under Xvfb it saves a screenshot of the window after Space.
# Usage: tether_space_takes_a_shot.sh <zelto> <simulated-camera> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 simulated=$2 artefacts=$3 raw=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home

journey_simulated_camera "$simulated"
cp "$raw" "$home/IMG_0001.CR2"
echo "capture-file $home/IMG_0001.CR2" >&"${camera[1]}"

"$zelto" &
pid=$!
journey_needs_xdotool
journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+shift+t
echo "await-session" >&"${camera[1]}"
read -r -t "$JOURNEY_WAIT_LIMIT" answer <&"${camera[0]}" || journey_fail "the tether session never reached the camera"
[ "$answer" = "session" ] || journey_fail "the camera answered $answer"
journey_window "^Tether$" || journey_fail "the tether window is not open"
tether=$window
xdotool windowactivate --sync "$tether" 2>/dev/null || xdotool windowfocus --sync "$tether"
eval "$(xdotool getwindowgeometry --shell "$tether")"
journey_wait_for journey_still "$tether" "${WIDTH}x${HEIGHT}+0+0" || journey_fail "the tether window never settled"
# The focus onto the controls: the camera list, then Connect/Disconnect.
xdotool key --window "$tether" Tab
xdotool key --window "$tether" Tab
xdotool key --window "$tether" space
landed="$home/Pictures/Zelto Tether/Journey/Journey_0001.CR2"
journey_wait_for test -f "$landed" || journey_fail "Space took no picture: no $landed"
photo_catalogued() { [ "$(journey_photo_count)" -ge 1 ]; }
journey_wait_for photo_catalogued || journey_fail "the shot did not reach the catalog"
echo "session-state" >&"${camera[1]}"
read -r -t "$JOURNEY_WAIT_LIMIT" state <&"${camera[0]}" || journey_fail "the camera did not answer"
[ "$state" = "open" ] || journey_fail "Space disconnected the camera (its session is $state)"
if command -v import >/dev/null; then
  # The photo area (right of the 330-pixel control column) shows the shot.
  journey_wait_for journey_shows_photo "$tether" "400x300+450+120" || journey_fail "the tether window shows no photo"
  import -window "$tether" "$artefacts/journey-tether-after-space.png"
fi
journey_stop
exec {camera[1]}>&-
echo "journey passed: Space in the tether window takes a shot and the camera stays connected"
