#!/usr/bin/env bash
# Journey: a catalog of photos on a share and of local ones, the previews
# cache emptied, and the share's server stopped (its FUSE file system no
# longer answers, as a network share whose server went away). The real
# program, started on it, still shows the local photos' thumbnails, says in
# words that the share does not answer (its notice and the share's cells),
# opens a local photo in the editor with Ctrl+E, and ends on Ctrl+Q within
# its exit deadline. Started again, it says so again, in the info panel of
# a photo of the share too, and a rating of it says why its sidecar waits;
# once the share's server goes on, the share's photos get their thumbnails,
# the words go and the sidecar is written, without a restart; no call of
# its GUI thread touched the stopped share (the volume guard watches it).
# It says how long each took. Runs as root in a mount
# namespace of its own, under Xvfb; saves screenshots of the grid, of the
# editor and of the share coming back.
# Usage: stalled_share_leaves_local_photos.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
shared=12 local=3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract" "$0" "$@"
journey_card "$raw" "$local"
journey_share_copies "$raw" "$shared"
journey_bindfs "$home/nas-real" "$home/nas" "the share"

# The catalog: the share's photos, then the local ones, each imported by a
# start of the program on its folder.
journey_catalogue "$home/nas" "$shared"
journey_catalogue "$home/card" $((shared + local))
rm -rf "$XDG_CACHE_HOME/Zelto"
journey_volume_guard "$home/nas"
journey_volume_guard_arm
# A failure lets the share answer again first, so that the program can end.
fail() { journey_share_fail "$1"; }
journey_stop_server "$home/nas/NAS_0001.CR2"

started=$(journey_now_ms)
# The local photos sort first (the shots are the same, their names apart).
journey_library_starts "$artefacts/journey-stalled-share-grid.png" "no local photo got its thumbnail while the share does not answer"
echo "local thumbnail shown after $(($(journey_now_ms) - started)) ms"
# The share's photos say why they show nothing: the notice names the share,
# the cells say it of their volume.
says_silent() {
  journey_window_says "$window" "$1" "$artefacts/journey-stalled-share-grid.png" ||
    fail "the window does not say \"$1\": $(journey_read_text "$artefacts/journey-stalled-share-grid.png")"
}
says_silent "The share at .*nas does not"
says_silent "Volume does not"
echo "the share said not to answer after $(($(journey_now_ms) - started)) ms"

# The first cell starts selected: the second local photo is picked.
journey_pick_photo 2 || fail "the click on a local photo selected nothing"
opened=$(journey_now_ms)
xdotool key ctrl+e
editor_shows() { journey_titled 'IMG_000[1-3]\.CR2 — Zelto' && journey_shows_photo "$window" 400x300+100+200; }
journey_wait_for editor_shows || {
  import -window root "$artefacts/journey-stalled-share-editor.png"
  fail "Ctrl+E did not show the editor for a local photo"
}
journey_window_says "$window" "Exposure" "$artefacts/journey-stalled-share-editor.png" ||
  fail "the editor shows no adjustments: $(journey_read_text "$artefacts/journey-stalled-share-editor.png")"
echo "editor shown after $(($(journey_now_ms) - opened)) ms"

# Ctrl+Q: the exit deadline is 5 s; a loaded machine adds to it.
quit=$(journey_now_ms)
xdotool key ctrl+q
journey_ends_within 10 || fail "the program still runs 10 s after Ctrl+Q while the share does not answer"
took=$(($(journey_now_ms) - quit))
echo "Ctrl+Q ended the program after $took ms"

# Started again on the stalled share: a photo of it says why it cannot be
# read, and a rating of it why its sidecar waits; once the share's server
# goes on, its photos come back in the same session, and the sidecar holds
# the rating.
"$zelto" &
pid=$!
journey_window "All Photographs — Zelto" || fail "the library window never appeared again"
journey_window_says "$window" "The share at .*nas does not" "$artefacts/journey-stalled-share-back.png" ||
  fail "the second start does not say that the share does not answer"
# A photo of the share: its info says why it shows nothing, and a rating
# stands with the reason its sidecar waits.
xdotool mousemove --window "$window" $((323 + 146 * 3 + 70)) 130 click 1
xdotool key i
journey_window_says "$window" "original file cannot be" "$artefacts/journey-stalled-share-info.png" ||
  fail "the info panel does not say why the share's photo cannot be read: $(journey_read_text "$artefacts/journey-stalled-share-info.png")"
# The notice passes after 9 s, less than a read of the whole window can take
# on a busy machine: the window's foot is shot beside the reading.
xdotool key 5
mkdir -p "$home/shots"
journey_foot_says "$home/shots/sidecar" "Sidecar not written" ||
  fail "a rating of the share's photo does not say why its sidecar was not written: $(journey_read_text "$(ls -t "$home"/shots/sidecar-*.ppm | head -1)")"
cp "$home/shots/sidecar.png" "$artefacts/journey-stalled-share-sidecar.png"
xdotool key i
kill -CONT "$server"
continued=$(journey_now_ms)
# The fourth cell holds the share's first photo.
journey_wait_for journey_shows_photo "$window" 80x60+$((323 + 146 * 3 + 30))+90 || {
  import -window root "$artefacts/journey-stalled-share-back.png"
  journey_fail "the share's photos got no thumbnail once it answered again"
}
journey_window_stops_saying "$window" "does not|Volume does" "$artefacts/journey-stalled-share-back.png" ||
  journey_fail "the window still says the share does not answer: $(journey_read_text "$artefacts/journey-stalled-share-back.png")"
echo "the share's photos came back $(($(journey_now_ms) - continued)) ms after its server went on"
rated() { grep -Eq 'Rating(="|>)5' "$home/nas-real/NAS_0001.xmp" 2>/dev/null; }
journey_wait_for rated || journey_fail "the rating the catalog kept never reached the share's sidecar"
echo "the rating reached the share's sidecar $(($(journey_now_ms) - continued)) ms after its server went on"
xdotool key ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
journey_volume_guard_check || exit 1
echo "journey passed: local photos shown and edited while the share said it did not answer, Ctrl+Q ended the program after $took ms, the share's photos came back once it answered"
