#!/usr/bin/env bash
# Journey: the settings folder (XDG_CONFIG_HOME, a network home) is on a
# share served by bindfs whose server is stopped while the program runs.
# The grid's column slider is clicked and the window is moved (each writes
# a setting): each click redraws the grid at once, and no call of the GUI
# thread touched the stopped share (the volume guard watches it). Once the
# server goes on, the settings file holds the last column count, and
# Ctrl+Q ends the program. Runs as root in a mount namespace of its own, under
# Xvfb; saves journey-settings-share-*.png.
# Usage: settings_folder_stops_answering.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs" "$0" "$@"
journey_card "$raw" 4
mv "$XDG_CONFIG_HOME" "$home/config-real"
journey_bindfs "$home/config-real" "$XDG_CONFIG_HOME" "the settings folder"
fail() { journey_share_fail "$1"; }

journey_volume_guard "$XDG_CONFIG_HOME"
settings=$XDG_CONFIG_HOME
journey_start_on "$zelto" 4
# The journey's own tools (ImageMagick reads its configuration there) keep
# off the share that will stop.
export XDG_CONFIG_HOME=$home/tools-config
journey_window "All Photographs — Zelto" || fail "the library window never appeared"
journey_grid_ready || fail "the grid shows no photo"
journey_wait_for journey_idle "$pid" || fail "the program never came to rest"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
shot() { import -window root "$artefacts/journey-settings-share-$1.png"; }
columns_stored() {
  { grep -o '"grid.columns": *[0-9]*' "$home/config-real/Zelto/defaults.json" || true; } | grep -o '[0-9]*$' || true
}
shot 1-start
# The column slider at the grid's bottom right (the window opens at the
# screen's top left): its track runs from x 1065 to 1158 at y 774.
slider_y=774

journey_volume_guard_arm
journey_stop_server "$settings/Zelto"
journey_act xdotool mousemove 1070 "$slider_y" click 1 ||
  { shot 2-first-click; fail "the grid did not redraw after a click on the column slider with the settings' share stopped"; }
shot 2-first-click
xdotool windowmove "$window" 40 30
# The frame is written half a second after the move ends: by the time the
# program has come to rest.
journey_wait_for journey_idle "$pid" || fail "the program never came to rest after the window's move"
journey_act xdotool mousemove 1180 $((slider_y + 30)) click 1 ||
  { shot 3-after-move; fail "the grid did not redraw after a click on the column slider once the window had moved"; }
shot 3-after-move
kill -0 "$pid" || fail "the program ended while the settings' share was stopped"
stored_while_stopped=$(columns_stored)

kill -CONT "$server"
journey_wait_for journey_idle "$pid" || journey_fail "the program never came to rest once the share answered"
journey_volume_guard_check || exit 1
xdotool key --window "$window" ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
final=$(columns_stored)
[ -n "$final" ] && [ "$final" != "$stored_while_stopped" ] ||
  journey_fail "the settings file holds grid.columns \"$final\", as while the share was stopped"
echo "journey passed: with the settings' share stopped the grid redrew after each slider click and the window's move; once it answered the file held $final columns (it held \"$stored_while_stopped\" while stopped)"
