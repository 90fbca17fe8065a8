#!/usr/bin/env bash
# Journey: the active catalog, of three photos, lies on a disk mounted
# read-only (a folder bound over itself read-only, as root; the data folder
# stays writable, as with a catalog opened from an external disk). The real
# program, started
# with the card folder as on the command line, keeps the photos in view,
# says in words that the catalog is open read-only and why, refuses the
# command-line import and a rating key in those words, and changes no byte
# of the catalog. Screenshots: journey-catalog-read-only-{start,rating}.png.
# Without the right to mount it is skipped.
# Usage: catalog_on_read_only_disk.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" 3
journey_start_on "$zelto" 3
journey_stop

# The catalog moves to its own folder on the disk, and the catalog list
# names it as the active one.
data=$XDG_DATA_HOME/Zelto disk=$home/disk
folder=$disk/Trip.zeltocatalog catalog=$disk/Trip.zeltocatalog/catalog.sqlite
mkdir -p "$folder"
for f in "$data"/catalog.sqlite*; do mv "$f" "$folder/"; done
id=4A1B2C3D-0000-4000-8000-00000000A72A
printf '{"activeID": "%s", "catalogs": [{"id": "%s", "name": "Trip", "path": "%s"}], "version": 1}\n' \
  "$id" "$id" "$folder" > "$data/catalogs.json"
# Read from a copy: on the read-only disk SQLite can neither make the -shm
# file a catalog closed in order leaves out, nor read a WAL file without one.
rating() {
  rm -rf "$home/peek" && mkdir "$home/peek" && cp "$folder"/catalog.sqlite* "$home/peek/" &&
    sqlite3 "file:$home/peek/catalog.sqlite?mode=ro" "SELECT max(rating) FROM image" 2>/dev/null
}
before=$(cat "$folder"/catalog.sqlite* | sha256sum)
mount --bind "$disk" "$disk" 2>/dev/null || { echo "journey skipped: cannot mount here"; exit 0; }
trap 'journey_stop; umount -l "$disk" 2>/dev/null || true; rm -rf "$home"' EXIT
mount -o remount,bind,ro "$disk" || { echo "journey skipped: cannot mount read-only here"; exit 0; }
touch "$folder/probe" 2>/dev/null && journey_fail "the catalog's folder is still writable"
# The program's private mount table, written again: it holds the read-only mount.
journey_mounts "$home/mountinfo"

"$zelto" "$home/card" &
pid=$!
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  journey_wait_for journey_titled "All Photographs — Zelto" || journey_fail "no library window"
  journey_stop
  [ "$(cat "$folder"/catalog.sqlite* | sha256sum)" = "$before" ] || { echo "the catalog was changed"; exit 1; }
  echo "journey passed (no display: start only)"
  exit 0
fi
# The notices are along the bottom of the window. A message shows for some
# seconds, so the notices are shot twice a second for 12 seconds and then
# read as text (which may take long on a busy machine); the persistent one
# is read at leisure.
shots=$(mktemp -d)
shown() {
  journey_foot_says "$shots/$1" "$2" && cp "$shots/$1.png" "$artefacts/journey-catalog-read-only-$1-notice.png"
}
journey_window "All Photographs — Zelto" || journey_fail "no library window"
import -window root "$artefacts/journey-catalog-read-only-start.png"
shown start "Not imported: the catalog is open read-only because its disk" ||
  journey_fail "the command-line import was not refused in words"
shown start "The catalog is open read-only because its disk" ||
  journey_fail "the notice strip does not say that the catalog is read-only and why"
journey_grid_ready || journey_fail "the grid shows none of the catalogued photos"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
journey_pick_photo 2 || journey_fail "the click selected nothing"
xdotool key 4
import -window root "$artefacts/journey-catalog-read-only-rating.png"
shown rating "Not saved: the catalog is open read-only because its disk" ||
  journey_fail "the rating key was not refused in words"
rm -rf "$shots"
kill -0 "$pid" 2>/dev/null || journey_fail "zelto ended"
journey_stop
[ "$(rating)" = 0 ] || { echo "a rating reached the catalog: $(rating)"; exit 1; }
[ "$(cat "$folder"/catalog.sqlite* | sha256sum)" = "$before" ] || { echo "the catalog was changed"; exit 1; }
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: the read-only catalog was shown and left as it was"
