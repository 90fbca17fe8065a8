#!/usr/bin/env bash
# Journey: a catalog of many photos on a share, the previews cache emptied.
# The real program starts while the share answers and shows the first
# photos; then the share's server stops (its FUSE file system no longer
# answers, as a network share whose server went away) and End takes the grid
# to the last photos, whose previews were never made: their cells say that
# the volume does not answer, and so does the window's notice. Once the
# server goes on, the same cells get their thumbnails, without a key pressed
# and without leaving the folder. It says how long that took. Runs as root
# in a mount namespace of its own, under Xvfb; saves screenshots of the
# stalled grid and of the thumbnails once they came.
# Usage: stalled_share_previews_come_back.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
shared=120
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract" "$0" "$@"
mkdir -p "$home/nas-real" "$home/nas"
for i in $(seq 1 "$shared"); do
  name=$(printf 'NAS_%04d.CR2' "$i")
  cp "$raw" "$home/nas-real/$name"
  printf 'nas%04d' "$i" >> "$home/nas-real/$name"
done
bindfs -f "$home/nas-real" "$home/nas" &
server=$!
trap 'kill -CONT "$server" 2>/dev/null || true; journey_stop; umount -l "$home/nas" 2>/dev/null || true
  kill "$server" 2>/dev/null || true; rm -rf "$home"' EXIT
mounted() { mountpoint -q "$home/nas"; }
journey_wait_for mounted || journey_fail "bindfs did not mount the share"

# The catalog: the share's photos, imported by a start of the program on its folder.
"$zelto" "$home/nas" &
pid=$!
journey_wait_for journey_at_least "$shared" || journey_fail "only $(journey_photo_count) of $shared photos were catalogued"
journey_stop
rm -rf "$XDG_CACHE_HOME/Zelto"

# A failure lets the share answer again first, so that the program can end.
fail() {
  kill -CONT "$server"
  journey_fail "$1"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

"$zelto" &
pid=$!
journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
journey_wait_within 45 journey_shows_photo "$window" 80x60+350+80 || {
  import -window root "$artefacts/journey-share-previews-first.png"
  journey_fail "the first photo got no thumbnail while the share answers"
}

kill -STOP "$server"
# Each thread of the server stops when it next runs: one that runs late
# would take the journey's own look at the share and leave it unanswered,
# a wait no signal ends. The share is looked at once none can take it.
pid="" journey_wait_for journey_stopped "$server" || fail "the share's server did not stop"
stalled() { ! timeout 1 stat "$home/nas/NAS_0001.CR2" >/dev/null 2>&1; }
stalled || fail "the stopped share still answers"
# The last photos' previews were never made, nor warmed ahead: End shows
# them while the share does not answer.
xdotool key End
journey_window_says "$window" "Volume does not" "$artefacts/journey-share-previews-stalled.png" ||
  fail "the last photos' cells do not say that their volume does not answer: $(journey_read_text "$artefacts/journey-share-previews-stalled.png")"
journey_window_says "$window" "The share at .*nas does not" "$artefacts/journey-share-previews-stalled.png" ||
  fail "the window does not say that the share does not answer: $(journey_read_text "$artefacts/journey-share-previews-stalled.png")"
# The cells of the grid's last rows show no photo while the share is stalled.
grid=120x40+335+460  # the lower part of a cell of the third row, below its words
journey_shows_photo "$window" "$grid" && fail "the last rows show photos though their previews were never made"

kill -CONT "$server"
continued=$(now_ms)
journey_wait_for journey_shows_photo "$window" "$grid" || {
  import -window root "$artefacts/journey-share-previews-back.png"
  journey_fail "the last photos got no thumbnail once the share answered again: $(journey_read_text "$artefacts/journey-share-previews-back.png")"
}
answers() {
  import -window "$window" "$artefacts/journey-share-previews-back.png" 2>/dev/null &&
    ! journey_read_text "$artefacts/journey-share-previews-back.png" | grep -Eq "does not|Volume does|No preview"
}
journey_wait_for answers ||
  journey_fail "the window still says the share does not answer: $(journey_read_text "$artefacts/journey-share-previews-back.png")"
echo "the last photos' thumbnails came $(($(now_ms) - continued)) ms after the share's server went on"
xdotool key ctrl+q
for _ in $(seq 1 100); do journey_ended "$pid" && break; sleep 0.1; done
journey_ended "$pid" || journey_fail "the program still runs 10 s after Ctrl+Q"
wait "$pid" 2>/dev/null || true
echo "journey passed: the previews of photos shown while the share did not answer came once it answered, in the same grid"
