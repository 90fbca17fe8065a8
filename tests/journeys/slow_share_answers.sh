#!/usr/bin/env bash
# Journey: 12 catalogued photos on a share that is slow but healthy (the
# tests' own FUSE server answers every open in 1.2 to 1.8 s, as a NAS far
# away does), the previews cache emptied. The real program, started on it,
# never says that the share does not answer: its cells say that their
# previews are loading while they wait, its photos get their thumbnails, and
# a rating of all of them writes every sidecar on the share.
# Then the same with one file that never answers beside 11 that answer at
# once (a damaged sector, a file locked on the server): the share still
# answers, and a rating of all of them writes the sidecars of the 11; that
# one file's cell says that it does not answer, and shows its thumbnail
# once the file answers. Runs as root in a mount namespace of its own,
# under Xvfb; saves screenshots of the grid after each rating. It says how
# long each took.
# Usage: slow_share_answers.sh <zelto> <artefacts-folder> <raw-file> <slow-fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4
shared=12
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract" "$0" "$@"
journey_share_copies "$raw" "$shared"
mkdir -p "$home/nas"

server=""
# serve FASTEST SLOWEST [NEVER-ANSWERED]: the share served anew, its opens
# answered as asked.
serve() {
  if [ -n "$server" ]; then
    kill -9 "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    umount -l "$home/nas" 2>/dev/null || true
  fi
  "$server_bin" "$home/nas-real" "$home/nas" "$@" &
  server=$!
  local pid=""  # the waits watch no program meanwhile
  journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"
}
trap 'journey_stop; [ -n "$server" ] && kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true
  rm -rf "$home"' EXIT

# The catalog: the share's photos, imported by a start of the program on
# its folder while the share answers at once.
serve 0 0
journey_catalogue "$home/nas" "$shared"

# silent_word SHOT: the words of a share that does not answer, if the
# window's shot SHOT reads any (the cell of a file that alone does not
# answer says so of that file only).
silent_word() {
  import -window "$window" "$1" 2>/dev/null || return 1
  journey_read_text "$1" | sed -E 's/File does not( ans[a-z]*)?//g' |
    grep -Eo "does not ans[a-z]*|Volume does not|Sidecar not written[^.]*" | head -1
}

# rate_all RATING NAME [LEFT-OUT]: starts the program on the share with the
# previews cache emptied, rates every photo RATING, waits for every sidecar
# but LEFT-OUT's to hold it, and fails if the window said the share does
# not answer.
rate_all() {
  local rating=$1 shot=$artefacts/journey-slow-share-$2.png left_out=${3:-} started said
  rm -rf "$XDG_CACHE_HOME/Zelto"
  started=$(journey_now_ms)
  "$zelto" &
  pid=$!
  journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
  # On the slow share the cells that wait for their thumbnails say so: the
  # window is shot four times a second while they come, and read after.
  if [ "$2" = slow ]; then
    local shots=$home/loading i
    mkdir -p "$shots"
    rm -f "$artefacts/journey-slow-share-loading.png"
    for i in $(seq 10 50); do import -window "$window" "$shots/$i.png" 2>/dev/null || true; sleep 0.25; done
    for i in $(seq 10 50); do
      journey_read_text "$shots/$i.png" 2>/dev/null | grep -q "Loading" && cp "$shots/$i.png" "$artefacts/journey-slow-share-loading.png" && break
    done
    [ -f "$artefacts/journey-slow-share-loading.png" ] ||
      journey_fail "slow share: no waiting cell said that its preview is loading in the first 10 s"
  fi
  # The first cell starts selected: the second is picked.
  journey_pick_photo 2 || {
    import -window root "$shot"
    journey_fail "the second photo of the $2 share got no thumbnail, or the click selected nothing"
  }
  echo "$2 share: a thumbnail shown after $(($(journey_now_ms) - started)) ms"
  xdotool key ctrl+a
  xdotool key "$rating"
  rated=$(journey_now_ms)
  all_written() {
    local f name
    for f in "$home"/nas-real/*.CR2; do
      name=$(basename "$f" .CR2)
      [ "$name.CR2" = "$left_out" ] && continue
      grep -Eq "Rating(=\"|>)$rating" "$home/nas-real/$name.xmp" 2>/dev/null || return 1
    done
  }
  journey_wait_for all_written || {
    import -window root "$shot"
    journey_fail "$2 share: not every sidecar holds the rating $rating: $(journey_read_text "$shot")"
  }
  echo "$2 share: every sidecar written $(($(journey_now_ms) - rated)) ms after the rating"
  said=$(silent_word "$shot") || true
  [ -z "$said" ] || journey_fail "$2 share: the window says \"$said\" of a share that answers: $(journey_read_text "$shot")"
  # The file that never answers says so in its cell (its words wrapped in
  # two lines), and once its server answers it (SIGUSR1), the cell shows
  # its thumbnail; the program then quits as ever.
  if [ -n "$left_out" ]; then
    journey_window_says "$window" "File does not" "$shot" ||
      journey_fail "$2 share: the cell of $left_out does not say that the file does not answer: $(journey_read_text "$shot")"
    kill -USR1 "$server"
    answered=$(journey_now_ms)
    no_longer_silent() { ! _journey_window_reads "$window" "File does not|No preview" "$shot"; }
    journey_wait_for no_longer_silent ||
      journey_fail "$2 share: $left_out answers, and its cell still reads: $(journey_read_text "$shot")"
    echo "$2 share: $left_out shown $(($(journey_now_ms) - answered)) ms after it answered"
  fi
  xdotool key ctrl+q
  journey_ends_within 10 || journey_fail "$2 share: the program still runs 10 s after Ctrl+Q"
}

serve 1200 1800
rate_all 3 slow
serve 0 0 NAS_0005.CR2
rate_all 4 one-dead-file NAS_0005.CR2
echo "journey passed: a slow share and one with a file that never answers read as answering, every sidecar was written"
