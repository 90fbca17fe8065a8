#!/usr/bin/env bash
# Journey: in the real program started on a folder of RAW files, the mouse
# and the keyboard go together as on a Linux desktop. After a click on the
# toolbar's Info button (on and off again) Space still opens the photo in
# the loupe; a menu closed with Escape while the pointer rests on its title
# lets the next click on another title open that menu (and keep it open),
# and leaves Space to the photos;
# Ctrl+W closes the Settings window. Under Xvfb it clicks and types in the
# window and saves screenshots; without a display it only checks the import.
# Usage: clicks_leave_the_keys.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 3
journey_focus "$window"

# Places in a fresh 1200-wide library window, relative to the window: the
# toolbar's Info button (the middle of its symbol and title), the Edit and
# View titles of the menu bar, and the part below the View title where its
# menu opens.
info="578 38" edit_title="48 10" view_title="86 10" view_menu=200x100+70+30
shot() { import -window root "$artefacts/journey-clicks-leave-the-keys-$1.png"; }

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
# shellcheck disable=SC2086
journey_act xdotool mousemove --window "$window" $info click 1 || journey_fail "the Info button showed no panel"
shot 1-info
# shellcheck disable=SC2086
journey_act xdotool mousemove --window "$window" $info click 1 || journey_fail "the Info button did not hide the panel"
xdotool key space
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' ||
  journey_fail "Space after a click on a toolbar button did not open the loupe"
shot 2-loupe
xdotool key Escape
journey_wait_for journey_titled "All Photographs — Zelto" || journey_fail "Escape did not go back to the grid"

# Edit's menu, closed by Escape with the pointer still on its title.
# shellcheck disable=SC2086
journey_act xdotool mousemove --window "$window" $edit_title click 1 || journey_fail "a click on Edit opened no menu"
journey_act xdotool key Escape || journey_fail "Escape did not close the Edit menu"
closed=$(journey_shot "$window" "$view_menu")
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $view_title click 1
view_open() { journey_region_changed "$window" "$view_menu" "$closed" 2000; }
journey_wait_for view_open || journey_fail "one click on View after Escape opened no menu"
journey_wait_for journey_still "$window" "$view_menu" || journey_fail "the View menu never settled"
view_open || journey_fail "the View menu opened and closed again at once"
shot 3-view-menu
# Escape closes it, and the photo keys are the window's again.
xdotool key Escape
view_closed() { ! view_open; }
journey_wait_for view_closed || journey_fail "Escape did not close the View menu"
rm -f "$closed"
xdotool key space
journey_wait_for journey_titled 'IMG_[0-9]+\.CR2 — Zelto' || journey_fail "Space after a menu closed by Escape did not open the loupe"
xdotool key Escape
journey_wait_for journey_titled "All Photographs — Zelto" || journey_fail "Escape did not go back to the grid"

journey_act xdotool key ctrl+comma || journey_fail "Ctrl+, showed nothing on the screen"
journey_window "^Settings$" || journey_fail "Ctrl+, opened no Settings window"
settings=$window
journey_focus "$settings"
journey_wait_for journey_drawn "$settings" || journey_fail "the Settings window was never drawn"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the screen never settled with Settings open"
shot 4-settings
xdotool key ctrl+w
settings_closed() { ! xdotool search --onlyvisible --name "^Settings$" >/dev/null 2>&1; }
journey_wait_for settings_closed || journey_fail "Ctrl+W did not close the Settings window"
journey_stop
journey_card_unchanged
echo "journey passed: toolbar clicks, the menu bar and Ctrl+W leave the keys where a desktop user expects them"
