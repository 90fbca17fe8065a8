#!/usr/bin/env bash
# Journey: a photo taken on a simulated Wi-Fi camera lands in the library.
# The simulated camera listens on 127.0.0.1; the user defaults hold it as
# a camera added by address and selected, so the tether window connects
# it by itself once it is shown. The window opens with its menu key, the
# camera "shoots" the CR2, and the photo must reach the session folder and
# the catalog. Under Xvfb it saves screenshots of the tether window.
# Usage: tethered_shot_lands_in_library.sh <zelto> <simulated-camera> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 simulated=$2 artefacts=$3 raw=$4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home

journey_simulated_camera "$simulated"

"$zelto" &
pid=$!
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null; then
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+shift+t
else
  journey_fail "the journey needs a display to open the tether window"
fi
# The session starts and connects the saved camera: the camera tells when.
echo "await-session" >&"${camera[1]}"
read -r -t "$JOURNEY_WAIT_LIMIT" answer <&"${camera[0]}" || journey_fail "the tether session never reached the camera"
[ "$answer" = "session" ] || journey_fail "the camera answered $answer"
cp "$raw" "$home/IMG_0001.CR2"
echo "shoot $home/IMG_0001.CR2" >&"${camera[1]}"
read -r answer <&"${camera[0]}"
[ "$answer" = "shot IMG_0001.CR2" ] || journey_fail "the camera did not shoot: $answer"
photo_catalogued() { [ "$(journey_photo_count)" -ge 1 ]; }
journey_wait_for photo_catalogued || journey_fail "the tethered photo did not reach the catalog"
landed="$home/Pictures/Zelto Tether/Journey/Journey_0001.CR2"
[ -f "$landed" ] || journey_fail "no $landed"
cmp -s "$raw" "$landed" || journey_fail "the downloaded file differs from the camera's"
if command -v import >/dev/null; then
  journey_window "^Tether$" || journey_fail "the tether window is not open"
  # The preview and the selection: the window shows the photo.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  journey_wait_for journey_shows_photo "$window" "${WIDTH}x${HEIGHT}+0+0" || journey_fail "the tether window shows no photo"
  import -window root "$artefacts/journey-tether-shot.png"
fi
journey_stop
exec {camera[1]}>&-
echo "journey passed: a tethered shot from the simulated camera is in the library"
