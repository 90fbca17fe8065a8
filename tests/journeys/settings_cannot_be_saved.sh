#!/usr/bin/env bash
# Journey: the settings, as a desktop user keeps them. First `defaults.json`
# is a symbolic link into a dotfiles folder: a click on the grid's column
# slider and Ctrl+Q leave the link as it was and the file it leads to with
# the new column count. Then the settings folder is on a disk mounted
# read-only: the first change (a click on the column slider) brings a
# notice that the settings are not being saved, and why, which still stands
# after the window is moved and the slider clicked again, and the Settings
# window says the same at its top; Ctrl+Q ends the program, which says on
# stderr what it could not write, and the folder is as it was. Runs as root
# in a mount namespace of its own, under Xvfb; saves
# journey-settings-unsaved-{library,settings}.png.
# Usage: settings_cannot_be_saved.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "" "$0" "$@"
settings=$XDG_CONFIG_HOME/Zelto
trap 'journey_stop; umount "$settings" 2>/dev/null || true; rm -rf "$home"' EXIT
journey_card "$raw" 2
mkdir -p "$artefacts"
columns_in() {
  { grep -o '"grid.columns": *[0-9]*' "$1" || true; } | grep -o '[0-9]*$' || true
}
# The column slider at the grid's bottom right (the window opens at the
# screen's top left): its track runs from x 1065 to 1158 at y 774.
click_slider() {
  journey_act xdotool mousemove --window "$window" "$1" 774 click 1 || journey_fail "the grid did not redraw after a click on the column slider"
}

# The settings file linked from a dotfiles folder.
mkdir -p "$home/dotfiles"
mv "$settings/defaults.json" "$home/dotfiles/zelto.json"
ln -s ../../dotfiles/zelto.json "$settings/defaults.json"
journey_start_on "$zelto" 2
journey_grid_ready || journey_fail "the grid shows no photo"
journey_focus "$window"
click_slider 1070
xdotool key --window "$window" ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
[ -L "$settings/defaults.json" ] || journey_fail "the link to the dotfiles folder was replaced by a file"
[ "$(readlink "$settings/defaults.json")" = ../../dotfiles/zelto.json ] || journey_fail "the link leads elsewhere now"
linked=$(columns_in "$home/dotfiles/zelto.json")
[ -n "$linked" ] || journey_fail "the file the link leads to holds no column count: $(cat "$home/dotfiles/zelto.json")"
echo "the linked settings file holds $linked columns"

# The settings folder on a disk mounted read-only.
rm "$settings/defaults.json"
mv "$home/dotfiles/zelto.json" "$settings/defaults.json"
mount --bind "$settings" "$settings" && mount -o remount,bind,ro "$settings" || journey_fail "the settings folder could not be mounted read-only"
before=$(cd "$settings" && ls -la --time-style=+%s . && sha256sum defaults.json)
"$zelto" 2>"$home/unsaved.err" &
pid=$!
journey_grid_ready || journey_fail "the grid shows no photo with the settings folder read-only: $(cat "$home/unsaved.err")"
journey_focus "$window"
notice="Settings are not being saved"
# A count other than the one the file holds, so that the click changes it.
click_slider 1150
journey_foot_says "$home/first" "$notice" 1200x180+0+650 ||
  { import -window root "$artefacts/journey-settings-unsaved-library.png"; journey_fail "the library window does not say that the settings are not being saved"; }
echo "the library window says: $(journey_read_text "$home/first.png")"
# Later changes, once the notice of the first would have gone: it stands.
xdotool windowmove "$window" 40 30
journey_wait_for journey_idle "$pid" || journey_fail "the program never came to rest after the window's move"
xdotool windowmove "$window" 0 0
journey_wait_for journey_idle "$pid" || journey_fail "the program never came to rest after the window's move back"
click_slider 1070
click_slider 1110
journey_foot_says "$home/later" "$notice" 1200x180+0+650 || journey_fail "the notice went while the settings are still not saved"
import -window root "$artefacts/journey-settings-unsaved-library.png"
xdotool key --window "$window" ctrl+comma
journey_window "^Settings$" || journey_fail "Ctrl+, opened no Settings window"
settings_window=$window
journey_wait_for journey_drawn "$settings_window" || journey_fail "the Settings window was never drawn"
journey_window_says "$settings_window" "$notice" "$home/settings.png" ||
  journey_fail "the Settings window does not say that its changes are not saved: $(journey_read_text "$home/settings.png")"
cp "$home/settings.png" "$artefacts/journey-settings-unsaved-settings.png"
journey_window "— Zelto" || journey_fail "the library window is gone"
xdotool key --window "$window" ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
grep -q "the last settings changes were not written to \"$settings/defaults.json\"" "$home/unsaved.err" ||
  journey_fail "nothing said on stderr of the settings that could not be written: $(cat "$home/unsaved.err")"
grep "the last settings changes were not written" "$home/unsaved.err"
[ "$(cd "$settings" && ls -la --time-style=+%s . && sha256sum defaults.json)" = "$before" ] || journey_fail "the read-only settings folder changed"
echo "journey passed: a linked settings file was written through its link, and a read-only settings folder was said in the library and Settings windows for as long as the program ran, and on stderr at its end"
