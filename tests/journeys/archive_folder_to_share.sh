#!/usr/bin/env bash
# Journey: the real program started on a folder of RAW files, with the
# archive set up on a local folder standing for the network share. Select
# All, then File ▸ Archive to NAS… opens the archive sheet on that folder;
# "Keep them here too" and Return archive it. Under Xvfb it saves
# screenshots of the sheet ready and finished, then checks that every
# original reached the share folder with the same content, that the
# originals stayed as they were and that the catalog records the archive.
# Then Settings (Ctrl+,) opens on its Archive tab: the example path lies
# under the share chosen, the always-on "Originals and sidecars" switch is
# drawn on; the Import tab, its event workflow off, says why its sections
# are greyed; back on Archive, the folder's "Free Up…" brings the archive
# sheet in front, the settings window gone.
# Usage: archive_folder_to_share.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
share=$home/share/Photos
mkdir -p "$share"
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$share\"}, \"settingsTab\": \"archive\""

journey_start_on "$zelto" "$copies"
journey_needs_xdotool
# File ▸ Archive to NAS…, chosen by its title: the entries above it grow
# with the cards the host has mounted.
journey_open_archive_sheet "$artefacts/journey-archive"
import -window root "$artefacts/journey-archive-ready.png"
# "Keep them here too", then "Start Archive" (the sheet is centred on the
# 1600 × 1000 screen's window).
journey_act xdotool mousemove 343 357 click 1 || journey_fail "the choice was not taken"
import -window root "$artefacts/journey-archive-chosen.png"
xdotool mousemove 826 667 click 1
archived() {
  n=$( (find "$share" -name '*.CR2' 2>/dev/null || true) | wc -l)
  [ "$n" -ge "$copies" ] && [ -n "$(find "$share" -name archive-manifest.json 2>/dev/null)" ]
}
journey_wait_for archived || journey_fail "the archive did not reach the share ($n of $copies)"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the finished sheet never settled"
import -window root "$artefacts/journey-archive-finished.png"
xdotool key Return
n=$(find "$share" -name '*.CR2' | wc -l)
[ "$n" -eq "$copies" ] || journey_fail "$n of $copies originals reached the share"
folder=$(dirname "$(find "$share" -name 'IMG_0001.CR2' | head -1)")
(cd "$folder" && sha256sum -c --quiet "$home/sums") || journey_fail "an archived copy differs from its original"
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
location_state() { sqlite3 "file:$catalog?mode=ro" "SELECT state FROM archive_location WHERE folderPath = '$home/card'" 2>/dev/null; }
recorded() { [ -n "$(location_state)" ]; }
journey_wait_for recorded || true
state=$(location_state)

# Settings ▸ Archive, once the library counts the folder as freeable.
library=$window
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the library never settled after the sheet"
xdotool windowactivate --sync "$library" 2>/dev/null || xdotool windowfocus --sync "$library"
xdotool key --window "$library" ctrl+comma
journey_window "Settings" || journey_fail "Ctrl+, opened no settings window"
settings=$window
journey_wait_for journey_drawn "$settings" || journey_fail "the settings window was never drawn"
journey_window_says "$settings" "Example: [^ ]*/share/Photos/2026/" "$artefacts/journey-archive-settings.png" ||
  journey_fail "the example path is not under the share: $(journey_read_text "$artefacts/journey-archive-settings.png")"
# The always-on switch: its track's filled half in the highlight's blue, as an enabled switch that is on.
read -r on_x on_y < <(journey_text_at "$artefacts/journey-archive-settings.png" "Originals and sidecars") ||
  journey_fail "no Originals and sidecars switch"
fill=$(convert "$artefacts/journey-archive-settings.png" -crop "1x1+$((on_x - 100))+$on_y" -format '%[fx:int(255*b)-int(255*r)]' info:)
[ "$fill" -gt 60 ] || journey_fail "the always-on switch looks off (blue over red $fill at $((on_x - 100)),$on_y)"
eval "$(xdotool getwindowgeometry --shell "$settings")"   # X, Y, WIDTH, HEIGHT of the settings window
# Settings ▸ Import, its event workflow off: the greyed sections say why.
read -r tab_x tab_y < <(journey_text_at "$artefacts/journey-archive-settings.png" "Import") ||
  journey_fail "the settings window has no Import tab"
xdotool mousemove $((X + tab_x)) $((Y + tab_y)) click 1
journey_window_says "$settings" "Turn on .Use one folder per import. to change the settings below" \
  "$artefacts/journey-import-settings.png" ||
  journey_fail "the greyed import settings do not say why: $(journey_read_text "$artefacts/journey-import-settings.png")"
read -r tab_x tab_y < <(journey_find_text "$settings" "$artefacts/journey-import-settings.png" "Archive") ||
  journey_fail "the settings window has no Archive tab"
xdotool mousemove $((X + tab_x)) $((Y + tab_y)) click 1
journey_window_says "$settings" "Originals and sidecars" "$artefacts/journey-archive-settings-again.png" ||
  journey_fail "the Archive tab did not come back"
# "Free Up…" lies at the foot of the tab: the wheel scrolls it into view.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
for _ in $(seq 1 25); do xdotool click 5; done
# The folder's row ("card"), whose button "Free Up…" ends it on the right (its
# words are not read well).
read -r row_x row_y < <(journey_find_text "$settings" "$artefacts/journey-archive-free-up-row.png" "card") ||
  journey_fail "the Archive tab lists no folder to free: $(journey_read_text "$artefacts/journey-archive-free-up-row.png")"
[ "$row_x" -lt $((WIDTH / 2)) ] || journey_fail "the folder's row is not where it was looked for ($row_x, $row_y)"
xdotool mousemove $((X + WIDTH - 50)) $((Y + row_y)) click 1
settings_gone() { ! xwininfo -id "$settings" 2>/dev/null | grep -q "IsViewable"; }
journey_wait_for settings_gone || journey_fail "Free Up… left the settings window over the sheet"
journey_window_says root "Photos on this computer|Move them to the NAS" "$artefacts/journey-archive-free-up.png" ||
  journey_fail "Free Up… showed no archive sheet in front: $(journey_read_text "$artefacts/journey-archive-free-up.png")"
xdotool key Escape
journey_stop
[ "$state" = "copy" ] || { echo "the catalog records the archive as '$state'"; exit 1; }
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: $n originals archived and verified"
