#!/usr/bin/env bash
# Journey: a returning user has a watched folder. While the program runs,
# photos are written into it (one slowly, in pieces, the way a tethering
# tool or a copy over the network writes); each joins the catalog once, by
# itself, without being copied; a text file written beside them does not.
# Under Xvfb it saves a screenshot of the library window with the photos.
# Usage: watched_folder_imports.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
hot=$home/Hot
mkdir -p "$hot"
journey_defaults "\"watchedFolders\": [\"$hot\"]"

wait_for_count() {
  journey_wait_for journey_at_least "$1" && return 0
  journey_fail "only $(journey_photo_count) of $1 photos were catalogued"
}

# A photo already in the folder when the watch starts is handed over too.
"$zelto" &
pid=$!
cp "$raw" "$hot/IMG_0001.CR2"
printf 'one' >> "$hot/IMG_0001.CR2"
wait_for_count 1

# Written in pieces, half a second apart: imported once it has stopped changing.
size=$(stat -c %s "$raw")
piece=$(( (size + 3) / 4 ))
for i in 0 1 2 3; do
  dd if="$raw" of="$hot/IMG_0002.CR2" bs="$piece" skip="$i" seek="$i" count=1 conv=notrunc status=none
  sleep 0.5
done
printf 'two' >> "$hot/IMG_0002.CR2"
echo "notes" > "$hot/notes.txt"
wait_for_count 2
sleep 4  # nothing further is catalogued or copied
count=$(journey_photo_count)
[ "$count" -eq 2 ] || { journey_stop; echo "expected 2 photos, the catalog holds $count"; exit 1; }
[ "$(find "$home" -name 'IMG_0002*.CR2' | wc -l)" -eq 1 ] || { journey_stop; echo "the watched photo was copied"; exit 1; }
if [ -n "${ZELTO_JOURNEY_DISPLAY:-}" ]; then
  import -window root "$artefacts/journey-watched-folder.png" || true
fi
kill "$pid"
wait "$pid" || true
echo "journey passed: $count photos from the watched folder catalogued in place"
