#!/usr/bin/env bash
# Journey: the real program catalogues a card whose photos were redated
# with exiftool: a photo dated 2263 or 9999 is catalogued without a capture
# date (never one wrapped into the 1600s or 1800s), one dated 2261 keeps its
# year, and the others keep the camera's date. The RAW helpers the program
# starts are killed with SIGKILL once as they appear, as from outside: every
# photo is still catalogued, each read tried again in another helper.
# Usage: import_keeps_far_dates.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
command -v exiftool >/dev/null || { echo "journey skipped: exiftool is not installed"; exit 0; }
journey_card "$raw" 12
redate() { exiftool -q -overwrite_original "-AllDates=$2" "$home/card/$1"; }
redate IMG_0001.CR2 "2263:01:01 00:00:00"
redate IMG_0002.CR2 "9999:12:31 23:59:59"
redate IMG_0003.CR2 "2261:06:01 10:00:00"

"$zelto" "$home/card" &
pid=$!
trap 'journey_stop; rm -rf "$home"' EXIT
# Each helper of the program killed once, as soon as it is seen.
killed=" "
kill_helpers() {
  local helper
  for helper in $(pgrep -P "$pid" zelto_raw_help 2>/dev/null || true); do
    case "$killed" in *" $helper "*) continue ;; esac
    kill -9 "$helper" 2>/dev/null || true
    killed="$killed$helper "
  done
  [ "$(journey_photo_count)" -ge 12 ]
}
journey_wait_for kill_helpers || journey_fail "$(journey_photo_count) of 12 photos were catalogued (helpers killed:$killed)"
[ "$killed" != " " ] || echo "note: no helper was seen to kill"

catalog=$XDG_DATA_HOME/Zelto/catalog.sqlite
year() {
  sqlite3 "file:$catalog?mode=ro" \
    "SELECT coalesce(strftime('%Y', captureDate, 'unixepoch'), 'none') FROM image WHERE fileName = '$1'"
}
[ "$(year IMG_0001.CR2)" = none ] || journey_fail "the photo dated 2263 is catalogued as $(year IMG_0001.CR2)"
[ "$(year IMG_0002.CR2)" = none ] || journey_fail "the photo dated 9999 is catalogued as $(year IMG_0002.CR2)"
[ "$(year IMG_0003.CR2)" = 2261 ] || journey_fail "the photo dated 2261 is catalogued as $(year IMG_0003.CR2)"
camera=$(exiftool -s3 -d %Y -DateTimeOriginal "$raw")
[ "$(year IMG_0004.CR2)" = "$camera" ] || journey_fail "an unchanged photo is catalogued as $(year IMG_0004.CR2), not $camera"
journey_stop
echo "journey passed: far dates are no date, 2261 kept, all 12 photos catalogued with helpers killed:$killed"
