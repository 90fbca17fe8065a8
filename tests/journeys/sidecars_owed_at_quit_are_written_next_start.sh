#!/usr/bin/env bash
# Journey: a folder of many photos is catalogued; all are selected (Ctrl+A),
# rated 5, and Ctrl+Q follows 0.3 s later, while the sidecars are still
# being written. The quit question, when it comes, names the sidecar writes
# still running (read from its screenshot), and Return quits. After the
# process ends, the sidecars already holding 5 are counted (said, not
# required: a fast machine may write them all). A second start, without a
# folder to add, writes every sidecar still owed: the journey waits until
# each holds 5, and the catalog holds 5 for every photo and owes no sidecar.
# Screenshots: journey-sidecars-owed-{question,second-start}.png.
# Needs Xvfb, xdotool, sqlite3 and tesseract.
#
# The photos are sparse copies of the RAW file: its header and embedded
# previews are kept, its raw data is a hole after the first 64 KiB (no step
# here needs it; the analysis's decode of it fails, and says so on stderr),
# and each ends in its own number, so no two are duplicates. 2,000 of them
# (800 KB each on the disk) are catalogued in about 16 s on two loaded
# cores, and their sidecars take seconds to write, long past the 0.3 s
# before Ctrl+Q and the time it takes to read the question; with a few
# hundred every write has ended by then and nothing is owed.
# Usage: sidecars_owed_at_quit_are_written_next_start.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
count=${JOURNEY_SIDECAR_PHOTOS:-2000}
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_home
journey_openbox
trap 'journey_stop; kill "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT

# The photos: the RAW file up to the start of its raw data and the head of
# that data (where the decoder reads the sensor's size), the rest a hole of
# the file's length, then the photo's number.
data_at=$(exiftool -s3 -IFD3:StripOffsets "$raw" 2>/dev/null || true)
[[ $data_at =~ ^[0-9]+$ ]] || journey_fail "the RAW file $raw names no raw data"
mkdir -p "$home/card"
head -c "$((data_at + 65536))" "$raw" > "$home/photo"
truncate -s "$(stat -c %s "$raw")" "$home/photo"
for i in $(seq 1 "$count"); do
  name=$(printf 'IMG_%04d.CR2' "$i")
  cp --sparse=always "$home/photo" "$home/card/$name"
  printf '%04d' "$i" >> "$home/card/$name"
done
rm "$home/photo"
# Any write to an original would change its time or size.
originals() { (cd "$home/card" && stat -c '%n %s %.9Y' ./*.CR2); }
originals > "$home/originals"

started=$SECONDS
journey_start_on "$zelto" "$count"
echo "$count photos catalogued in $((SECONDS - started)) s"
journey_needs_xdotool
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
query() { sqlite3 -cmd ".timeout 5000" "file:$catalog?mode=ro" "$1"; }
rated_in_catalog() { query "SELECT count(*) FROM image WHERE rating = 5"; }
# Sidecars holding rating 5 (as the attribute or as the element).
rated_sidecars() {
  find "$home/card" -maxdepth 1 -name '*.xmp' -print0 | xargs -0r grep -lE ':Rating(="5"|>5<)' | wc -l
}
all_sidecars_rated() { [ "$(rated_sidecars)" -eq "$count" ]; }

journey_grid_ready || journey_fail "the library window shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
journey_act xdotool key --window "$window" ctrl+a || journey_fail "Ctrl+A selected nothing"
[ "$(rated_sidecars)" -eq 0 ] || journey_fail "sidecars held rating 5 before any rating"

xdotool key --window "$window" 5
sleep 0.3  # the user's pause before Ctrl+Q, part of what is tested
xdotool key --window "$window" ctrl+q

# The question, or the program gone (every write ended, and the quit
# with it, before the question could be read).
shot=$artefacts/journey-sidecars-owed-question.png
asked=no
ended_or_asked() { ! journey_running "$pid" || { journey_asks_to_quit "$window" "$shot" && asked=yes; }; }
journey_wait_for ended_or_asked || journey_fail "Ctrl+Q neither asked nor ended the program"
if [ "$asked" = yes ]; then
  text=$(journey_read_text "$shot")
  echo "the quit question reads: $text"
  echo "$text" | grep -q "still being written to sidecar files" ||
    journey_fail "the quit question does not name the sidecar writes still running: $text"
  # Return quits (unless the writes have ended since, and the program with them).
  xdotool key --window "$window" Return 2>/dev/null || true
else
  echo "the program ended before a question could be read: every write had ended"
fi
gone() { ! journey_running "$pid"; }
journey_wait_within 30 gone || journey_fail "the program still runs 30 s after Quit"
wait "$pid" 2>/dev/null || true
written=$(rated_sidecars)
echo "at quit: $written of $count sidecars hold rating 5; the catalog holds it for $(rated_in_catalog)"
[ "$(rated_in_catalog)" -eq "$count" ] || journey_fail "the catalog holds rating 5 for $(rated_in_catalog) of $count photos after the quit"

# The second start writes what the sidecars still owe.
"$zelto" &
pid=$!
journey_wait_for all_sidecars_rated ||
  journey_fail "the second start left $((count - $(rated_sidecars))) of $count sidecars without rating 5"
import -window root "$artefacts/journey-sidecars-owed-second-start.png"
owes_nothing() { [ "$(query "SELECT count(*) FROM sidecar_pending")" = 0 ]; }
journey_wait_for owes_nothing || journey_fail "the catalog still notes $(query "SELECT count(*) FROM sidecar_pending") sidecars owed"
echo "after the second start: every sidecar holds rating 5, the catalog holds it for $(rated_in_catalog) photos and owes none"
[ "$(rated_in_catalog)" -eq "$count" ] || journey_fail "the catalog holds rating 5 for $(rated_in_catalog) of $count photos"
journey_stop
originals | cmp -s - "$home/originals" || { echo "an original was changed"; exit 1; }
echo "journey passed: sidecars a quit left owing were written by the next start"
