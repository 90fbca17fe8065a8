#!/usr/bin/env bash
# Journey: the first run of the real program shows the "Welcome to Zelto"
# window by itself; closing it with the window's close control hides it
# for the rest of the run without completing the tour, so the next launch
# shows it again; finishing the tour there (Return through its seven
# pages, the import and workflow pages saved on the way) means the third
# launch shows no welcome. Under Xvfb it drives the
# windows with xdotool and saves screenshots; without a display it only
# checks that the program starts.
# Usage: first_run_welcome.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home first-run
journey_card "$raw" 1

welcome_shown() { xdotool search --onlyvisible --name '^Welcome to Zelto$' >/dev/null 2>&1; }
welcome_gone() { ! welcome_shown; }
# Asks the focus for the welcome ($window) again until it holds it.
welcome_focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return 0
  xdotool windowfocus "$window" 2>/dev/null || true
  false
}
wait_for_welcome() {
  journey_window '^Welcome to Zelto$' || return 1
  journey_wait_for journey_drawn "$window" && journey_wait_for journey_still root 1600x1000+0+0
}

journey_start_on "$zelto" 1
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && command -v import >/dev/null; then
  wait_for_welcome || journey_fail "the first run shows no welcome"
  import -window root "$artefacts/journey-welcome-1-first-run.png"
  xdotool windowclose "$(xdotool search --onlyvisible --name '^Welcome to Zelto$' | head -1)"
  journey_wait_for welcome_gone || journey_fail "the welcome did not close"
  sleep 3  # the welcome does not come back
  welcome_shown && journey_fail "the closed welcome came back in the same run"
  import -window root "$artefacts/journey-welcome-2-closed.png"
  journey_stop

  journey_start_on "$zelto" 1
  wait_for_welcome || journey_fail "a tour closed by its window control stays not completed, yet no welcome"
  window=$(xdotool search --onlyvisible --name '^Welcome to Zelto$' | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The tour's keys act only in the window that holds the keyboard focus.
  journey_wait_for welcome_focused || journey_fail "the welcome never took the keyboard focus"
  for page in $(seq 1 6); do
    journey_act xdotool key --window "$window" Return || journey_fail "Return did not turn the welcome's page"
    journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "page $page never settled"
    import -window root "$artefacts/journey-welcome-page$page.png"
  done
  xdotool key --window "$window" Return
  journey_wait_for welcome_gone || journey_fail "Start Using Zelto did not close the welcome"
  import -window root "$artefacts/journey-welcome-3-finished.png"
  journey_stop

  journey_start_on "$zelto" 1
  journey_grid_ready || journey_fail "the library window shows no photo"
  sleep 3  # the welcome does not open
  welcome_shown && journey_fail "the welcome opened again after the tour was completed"
fi
journey_stop
echo "journey passed: the welcome on the first run, again after a close, never after the tour"
