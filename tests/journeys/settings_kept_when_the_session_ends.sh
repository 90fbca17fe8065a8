#!/usr/bin/env bash
# Journey: a desktop session that ends sends the program SIGTERM. The
# settings folder (XDG_CONFIG_HOME, a network home) is on a share served by
# bindfs; its server is stopped, the grid's column slider is clicked (a
# setting, whose write now waits on the share), SIGTERM is sent and the
# server goes on at once: the program ends in order within its deadline,
# status 0, and the settings file holds the new column count. Runs as root
# in a mount namespace of its own, under Xvfb.
# Usage: settings_kept_when_the_session_ends.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs" "$0" "$@"
journey_card "$raw" 2
mv "$XDG_CONFIG_HOME" "$home/config-real"
journey_bindfs "$home/config-real" "$XDG_CONFIG_HOME" "the settings folder"
fail() { journey_share_fail "$1"; }

settings=$XDG_CONFIG_HOME
journey_start_on "$zelto" 2
# The journey's own tools keep off the share that will stop.
export XDG_CONFIG_HOME=$home/tools-config
journey_grid_ready || fail "the grid shows no photo"
journey_wait_for journey_idle "$pid" || fail "the program never came to rest"
journey_focus "$window"
columns_stored() {
  { grep -o '"grid.columns": *[0-9]*' "$home/config-real/Zelto/defaults.json" || true; } | grep -o '[0-9]*$' || true
}
before=$(columns_stored)

journey_stop_server "$settings/Zelto"
# The column slider at the grid's bottom right: its track runs from x 1065
# to 1158 at y 774 of the window.
journey_act xdotool mousemove --window "$window" 1070 774 click 1 ||
  fail "the grid did not redraw after a click on the column slider"
import -window root "$artefacts/journey-session-end-1-columns.png"
kill -TERM "$pid"
kill -CONT "$server"
for ((i = 0; i < 100; i++)); do journey_ended "$pid" && break; sleep 0.1; done
journey_ended "$pid" || fail "the program still runs 10 s after SIGTERM"
set +e; wait "$pid"; status=$?; set -e
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM, not in order"
after=$(columns_stored)
[ -n "$after" ] && [ "$after" != "$before" ] ||
  fail "the settings file holds grid.columns \"$after\" after SIGTERM, as before the click (\"$before\")"
journey_card_unchanged
echo "journey passed: SIGTERM ended the program in order and the settings file holds $after columns (\"$before\" before the click)"
