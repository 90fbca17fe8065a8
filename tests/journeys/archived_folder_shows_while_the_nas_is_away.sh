#!/usr/bin/env bash
# Journey: a folder of RAW files archived with "Move them to the NAS" onto a
# share mounted as a NAS is on the desktop (bindfs at /media/root/NAS); the
# program quits, the NAS goes away (unmounted, its mount point gone with
# it) and the program starts again. The sidebar says the folder is offline,
# and its cells in the grid, and in the loupe's filmstrip, show their
# pictures from the preview cache, not plain tiles; the volume guard finds
# no look of the GUI thread at the NAS. Runs as root in a mount namespace
# of its own, under Xvfb; saves screenshots of the archive run, of the
# offline grid and of the loupe.
# Usage: archived_folder_shows_while_the_nas_is_away.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=4
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract" "$0" "$@"
journey_card "$raw" "$copies"
mount -t tmpfs tmpfs /media
nas=/media/root/NAS
journey_bindfs "$home/nas-real" "$nas" "the NAS"
mkdir -p "$nas/Photos"
journey_defaults "\"archive.settings.v1\": {\"enabled\": true, \"rootPath\": \"$nas/Photos\"}"
shot=$artefacts/journey-nas-away

# clicks TEXT WHAT: a shot of the screen, then a click on TEXT where it reads.
clicks() {
  local x y
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the screen never settled before $2"
  read -r x y < <(journey_find_text root "$shot-$2.png" "$1") ||
    journey_fail "no \"$1\" to click ($2): $(journey_read_text "$shot-$2.png")"
  xdotool mousemove "$x" "$y" click 1
}

journey_start_on "$zelto" "$copies"
journey_grid_ready || journey_fail "the grid shows no photo"
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
journey_act xdotool mousemove --window "$window" 24 12 click 1 || journey_fail "the File menu did not open"
clicks "Archive to" 1-menu
clicks "Move them to the NAS" 2-sheet
# "Archive and Move…", the sheet's default button (the sheet is centred on
# the 1600 × 1000 screen's window; its highlighted words read poorly).
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the choice was not taken"
import -window root "$shot-3-moving.png"
xdotool mousemove 826 667 click 1
# The question before the local files go: "Archive and Remove from This
# Computer", its first button (its words on the buttons read poorly too).
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the question never settled"
import -window root "$shot-4-confirm.png"
journey_read_text "$shot-4-confirm.png" | grep -q "Remove the photos from this computer" ||
  journey_fail "no question before the local files go: $(journey_read_text "$shot-4-confirm.png")"
xdotool mousemove 462 439 click 1
moved() {
  [ "$( (find "$home/nas-real" -name '*.CR2' 2>/dev/null || true) | wc -l)" -eq "$copies" ] &&
    [ -z "$(find "$home/card" -name '*.CR2' 2>/dev/null)" ]
}
journey_wait_for moved || journey_fail "the originals were not moved to the NAS"
location_state() { journey_query "SELECT state FROM archive_location WHERE folderPath LIKE '$nas/%'"; }
recorded() { [ "$(location_state)" = moved ]; }
journey_wait_for recorded || journey_fail "the catalog records the archive as '$(location_state)'"
journey_wait_for journey_still root 1600x1000+0+0 || true
import -window root "$shot-5-moved.png"
xdotool key Return
xdotool key ctrl+q
journey_ends_within 30 || journey_fail "the program still runs 30 s after Ctrl+Q"

# The NAS goes away, its mount point with it, as the desktop's are.
kill -CONT "$server" 2>/dev/null || true
umount "$nas"
kill "$server" 2>/dev/null || true
rmdir "$nas"
[ ! -e "$nas" ] || journey_fail "the NAS is still there"

journey_volume_guard "$nas"
journey_volume_guard_arm
"$zelto" &
pid=$!
journey_window "Zelto" || journey_fail "the library window never appeared"
journey_window_says "$window" "Offline" "$shot-6-offline.png" ||
  journey_fail "the window does not say the folder is offline: $(journey_read_text "$shot-6-offline.png")"
# cells_pictured STEP LEFT APART Y SIZE: the archived photos' cells, the
# first's inner part at x LEFT, y Y, the next ones APART pixels to the right,
# each show a picture, not a plain tile (else the journey fails, saying how
# much each deviates); the screen is kept as STEP.
cells_pictured() {
  local i part shown
  cell() { echo "$5+$(($2 + $3 * ($1 - 1)))+$4"; }
  every_cell() { for i in $(seq 1 "$copies"); do journey_pictured "$window" "$(cell "$i" "$@")" || return 1; done; }
  journey_wait_for every_cell "$2" "$3" "$4" "$5" || {
    import -window root "$shot-$1.png"
    journey_fail "$1: the offline photos' cells are plain tiles: $(for i in $(seq 1 "$copies"); do
      part=$(cell "$i" "$2" "$3" "$4" "$5")
      shown=$(journey_shot "$window" "$part") && echo "cell $i deviates by $(journey_deviation "$shown" "$5+0+0")"
    done | tr '\n' ' ')"
  }
  import -window root "$shot-$1.png"
}
# The grid's first row holds them, 144 pixels wide and 146 apart from x 323,
# their tops at y 59.
cells_pictured 7-grid 345 146 90 100x80
# The loupe on the first photo: the filmstrip's cells, 84 pixels wide and 88
# apart from x 9, their tops at y 733.
journey_focus "$window"
journey_act xdotool key Return || journey_fail "Return did not open the loupe"
cells_pictured 8-loupe 20 88 742 60x40
journey_stop
journey_volume_guard_check || exit 1
echo "journey passed: the $copies photos archived to the NAS show their pictures while it is away"
