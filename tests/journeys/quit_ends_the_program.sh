#!/usr/bin/env bash
# Journey: Ctrl+Q and File > Quit end the real program whatever is open (it
# says how soon, in milliseconds, and whether within 3 s): after Settings was
# opened and closed (by Ctrl+Q, and again by File > Quit), after the Tether
# window was opened, with two windows open, typed in the Settings window with
# its folder picker open, while the editor still loads a photo's full
# resolution, and during an export (after the question, answered "Quit").
# After Ctrl+Q and File > Quit a copy of the catalog file alone (without
# its write-ahead log) holds the imported photos, the log emptied. A
# second start on the catalog of a running program tells the user and opens
# nothing. Runs under Xvfb with openbox where it can, and
# saves screenshots of the quit question and of the second start's notice.
# Usage: quit_ends_the_program.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_exports_home
journey_start_on "$zelto" "$copies"
journey_needs_xdotool
wm=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
fi
trap 'journey_stop; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$home"' EXIT
[ -z "$wm" ] || journey_wait_for journey_wm_ready || journey_fail "openbox did not start"

# Ctrl+Q ends the program within a second or two on an idle machine; a quit
# that waits for a photo's decode in flight can take several on a loaded one.
JOURNEY_QUIT_LIMIT=30
# The first shown window whose name matches $1, waiting up to 15 s (a window
# of an ending process may vanish under xdotool's feet: it only retries).
wait_window() {
  local w
  for _ in $(seq 1 75); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  journey_fail "no window named $1"
}
library_window() { wait_window 'Zelto$'; }
# True while window $1 is the active one (the keys go to it).
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# Window $1 active, its activation asked for again while it is not.
activated() {
  active "$1" && return 0
  xdotool windowactivate "$1" 2>/dev/null || true
  false
}
# Window $1 (named $2 in the failure) active and drawn.
shown_and_active() {
  journey_wait_for journey_drawn "$1" || journey_fail "the $2 window was never drawn"
  journey_wait_for active "$1" || journey_fail "the $2 window never became active"
}
focus_library() {
  local w
  w=$(library_window)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool mousemove --window "$w" 600 400 click 1
  journey_wait_for activated "$w" || journey_fail "the library window never became active"
}
# Where the quit question opens: the middle of the library window, above
# the export sheet, whose progress moves only below it.
middle=440x100+380+349
# True once the program has ended or the middle of the library window
# ($1) differs from the shot $2 of it in the question's text and frame.
asked_or_ended() { ! journey_running "$pid" || journey_region_changed "$1" "$middle" "$2" 1000; }
# File > Quit in the library window $1: the File menu opened, then its last
# item, Quit, clicked at the foot of the menu as drawn, wherever the items
# above it (one for each card mounted) put it.
quit_from_the_file_menu() {
  local menu=400x600+0+0 before after box height top
  before=$(journey_shot "$1" "$menu") || journey_fail "no shot of the library window"
  xdotool mousemove --window "$1" 15 13 click 1
  journey_wait_for journey_region_changed "$1" "$menu" "$before" 5000 || journey_fail "the File menu did not open"
  journey_wait_for journey_still "$1" "$menu" || journey_fail "the File menu never settled"
  after=$(journey_shot "$1" "$menu") || journey_fail "no shot of the File menu"
  box=$(journey_changed_box "$before" "$after")
  rm -f "$before" "$after"
  height=${box#*x}; height=${height%%+*}; top=${box##*+}
  xdotool mousemove --window "$1" 40 $((top + height - 13))
  journey_wait_for journey_still "$1" "$menu" || journey_fail "the File menu never settled"
  xdotool click 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Quits with Ctrl+Q (answering the question with Return when $2 is "asked")
# and fails unless the process ends. The keys go to the library window,
# or with $2 "here" to the window that is active; with $2 "menu" File >
# Quit is clicked in the library window instead.
quit_and_see_it_gone() {
  local state=$1 w before started
  [ "${2:-}" = here ] || focus_library
  w=$(library_window)
  before=$(journey_shot "$w" "$middle") || journey_fail "no shot of the library window"
  started=$(now_ms)
  if [ "${2:-}" = menu ]; then quit_from_the_file_menu "$w"; started=$(now_ms); else xdotool key ctrl+q; fi
  if [ "${2:-}" = asked ]; then
    journey_wait_for asked_or_ended "$w" "$before" || journey_fail "quit $state: Ctrl+Q asked nothing and the program runs on"
    if journey_running "$pid"; then
      import -window root "$artefacts/journey-quit-question.png"
      xdotool key Return
      started=$(now_ms)
    else
      echo "quit $state: the export had ended before Ctrl+Q, so nothing was asked"
    fi
  fi
  # How long the quit takes is reported, not asserted: a loaded machine only
  # makes it longer. The journey fails when the program does not end at all.
  local took
  while [ $(($(now_ms) - started)) -le $((JOURNEY_QUIT_LIMIT * 1000)) ]; do
    if ! journey_running "$pid"; then
      took=$(($(now_ms) - started))
      wait "$pid" 2>/dev/null || true
      echo "quit $state: ended after $took ms ($([ "$took" -le 3000 ] && echo "within" || echo "later than") 3 s)"
      return 0
    fi
    sleep 0.05
  done
  import -window root "$artefacts/journey-quit-failed.png"
  journey_fail "quit $state: the program still runs ${JOURNEY_QUIT_LIMIT} s after Ctrl+Q (active window: $(xdotool getactivewindow getwindowname 2>/dev/null))"
}
restart() {
  journey_start_on "$zelto" "$copies"
  journey_grid_ready || journey_fail "the library window shows no photo"
}
settings_gone() { ! xdotool search --onlyvisible --name '^Settings$' >/dev/null 2>&1; }

journey_grid_ready || journey_fail "the library window shows no photo"
# After Settings: opened and closed again.
focus_library
xdotool key ctrl+comma
shown_and_active "$(wait_window '^Settings$')" Settings
xdotool key alt+F4
journey_wait_for settings_gone || journey_fail "Alt+F4 did not close Settings"
quit_and_see_it_gone "after Settings"
journey_file_alone_holds "$copies" "after Ctrl+Q"

# After Settings again, by File > Quit.
restart
focus_library
xdotool key ctrl+comma
shown_and_active "$(wait_window '^Settings$')" Settings
xdotool key alt+F4
journey_wait_for settings_gone || journey_fail "Alt+F4 did not close Settings"
quit_and_see_it_gone "after Settings, by File > Quit" menu
journey_file_alone_holds "$copies" "after File > Quit"

# After the Tether window, still open behind the library window.
restart
focus_library
xdotool key ctrl+shift+t
shown_and_active "$(wait_window '^Tether$')" Tether
quit_and_see_it_gone "after Tether"

# With two windows open beside the library window: Settings and Tether.
restart
focus_library
xdotool key ctrl+comma
shown_and_active "$(wait_window '^Settings$')" Settings
focus_library
xdotool key ctrl+shift+t
shown_and_active "$(wait_window '^Tether$')" Tether
quit_and_see_it_gone "with two windows open"

# Typed in the Settings window, with its folder picker open ("Add Folder…"
# of the watched folders, on the General page).
restart
focus_library
xdotool key ctrl+comma
settings=$(wait_window '^Settings$')
shown_and_active "$settings" Settings
# The button is found below its section's heading, read off the window
# once the page is laid out: the rows above it (the cache's size, a
# message) can push it down. It sits under the heading and the one-line
# caption of a home without watched folders.
watched_at() {
  import -window "$settings" "$artefacts/journey-quit-settings.png" 2>/dev/null &&
    journey_text_at "$artefacts/journey-quit-settings.png" "Watched folders"
}
journey_wait_for watched_at >/dev/null ||
  journey_fail "Settings shows no Watched folders section: $(journey_read_text "$artefacts/journey-quit-settings.png")"
read -r heading_x heading_y < <(watched_at)
before=$(journey_shot "$settings" 500x300+30+40) || journey_fail "no shot of Settings"
# A click that a window still settling lets fall is given once more.
add_folder() { xdotool mousemove --window "$settings" "$((heading_x - 10))" "$((heading_y + 44))" click 1; }
picker_open() { journey_region_changed "$settings" 500x300+30+40 "$before" 20000; }
add_folder
journey_wait_within 10 picker_open || { add_folder; journey_wait_for picker_open; } ||
  journey_fail "Add Folder… opened no picker in Settings"
import -window root "$artefacts/journey-quit-settings-picker.png"
journey_wait_for active "$settings" || journey_fail "Settings lost the keyboard"
quit_and_see_it_gone "from Settings with its folder picker open" here

# While the editor still loads the full resolution: E from the loupe, and
# Ctrl+Q as soon as the edit stage shows (the decode and demosaic on
# llvmpipe take seconds, so the load is still under way).
restart
focus_library
w=$(library_window)
# A key pressed while the restarted window still takes its focus is lost: pressed again.
loupe_open() { journey_titled 'IMG_[0-9]+\.CR2 — Zelto'; }
open_loupe() { loupe_open || xdotool key Return; journey_wait_within 15 loupe_open; }
journey_wait_for open_loupe || journey_fail "Return did not open the loupe"
journey_wait_for journey_still "$w" 500x340+350+280 || journey_fail "the loupe's photo never settled"
loupe=$(journey_scratch)
journey_screen_shot "$loupe"
xdotool key e
journey_wait_for journey_screen_moved "$loupe" || journey_fail "E did not open the edit stage"
rm -f "$loupe"
import -window root "$artefacts/journey-quit-edit-loading.png"
quit_and_see_it_gone "while the editor loads the full resolution"

# A second start while one runs: told, and nothing opened.
restart
"$zelto" "$home/card" 2> "$home/second.err" &
second=$!
shown_and_active "$(wait_window 'Zelto Is Already Open')" "already open notice"
import -window root "$artefacts/journey-second-start.png"
grep -q 'is already open in another Zelto window (process '"$pid"')' "$home/second.err" ||
  journey_fail "the second start did not say which process holds the catalog: $(cat "$home/second.err")"
xdotool key Return
for _ in $(seq 1 30); do journey_running "$second" || break; sleep 0.1; done
journey_running "$second" && { kill "$second"; journey_fail "the second start did not end"; }
set +e; wait "$second"; status=$?; set -e
[ "$status" -eq 1 ] || journey_fail "the second start ended with $status, not 1"

# During an export: asked first, then ended.
focus_library
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
journey_act xdotool key ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
before=$(journey_scratch)
journey_screen_shot "$before"
xdotool key Return
# The sheet closes as the export starts (its progress keeps the screen moving).
journey_wait_for journey_screen_moved "$before" || journey_fail "Return did not start the export"
rm -f "$before"
quit_and_see_it_gone "during an export" asked
echo "journey passed: quit ends the program in every state"
