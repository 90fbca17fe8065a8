#!/usr/bin/env bash
# Journey: the data folder (the catalog, with two photos) is on a share
# served by the tests' own FUSE server, whose every open of "catalog.sqlite"
# is taken and never answered, while the rest of the share answers at once:
# the start's look at its folders finds them answering, and the share stops
# as the catalog is opened. The real program, started so, shows within
# seconds the window that says the catalog cannot be opened, with Quit and
# Try Again; Ctrl+Q ends it, though a thread of it stays held in the share.
# A second start while the first lingers is not told that Zelto is already
# open: it shows the same window; Try Again keeps it while the file still
# does not answer, and once it answers, Try Again opens the library window
# with both photos (the open under way, not a second one), and the first
# process goes. No call of the GUI thread touches the share while its
# window shows, nor as the second start takes the catalog's lock and opens
# it (the volume guard watches it). Runs as root in a mount
# namespace of its own, under Xvfb; saves journey-silent-catalog-file-*.png.
# With "slow", the share is slow but healthy instead (every open answers in
# 2.5 to 3 s, as a NAS far away does, so that the catalog's open, which
# waits on the catalog, its write-ahead log and its index in turn, takes
# longer than any one file may stay silent): about when the library window
# would come from a local disk, a window says that the catalog is being
# opened on the share; it goes as the library window comes with both
# photos, and nothing says that anything does not answer. No call of the GUI thread
# touches the share from the start to the program's end (the volume guard
# watches it; the list of catalogs and the telemetry queue are read, and
# the catalog's lock let go at the end, off the GUI thread), and the end
# lets go of the lock. With "crawling", the share takes 3 to 10 s for every
# open, of a folder as of a file (as a share far away on a poor link does):
# the start waits for each look at the data folder as long as it takes, in
# the same window, and the library comes all the same.
# Usage: start_while_the_catalog_file_does_not_answer.sh <zelto> <artefacts-folder> <raw-file> <slow-fuse-server> [slow|crawling]
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4 share=${5:-held}
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract sqlite3" "$0" "$@"
journey_card "$raw" 2
data=$XDG_DATA_HOME/Zelto

# The catalog of two photos, made in a folder of the disk, then served by
# the share from where it lies.
journey_start_on "$zelto" 2
journey_stop
mkdir -p "$home/data-real"
mv "$data"/* "$home/data-real/"
if [ "$share" = slow ]; then
  "$server_bin" "$home/data-real" "$data" 2500 3000 &
elif [ "$share" = crawling ]; then
  "$server_bin" --slow-folder-opens "$home/data-real" "$data" 3000 10000 &
  # The start waits on a dozen opens in turn, up to 10 s each.
  JOURNEY_WAIT_LIMIT=240
else
  "$server_bin" "$home/data-real" "$data" 0 0 catalog.sqlite &
fi
server=$!
trap 'kill -USR1 "$server" 2>/dev/null || true; journey_stop; kill -9 "$server" 2>/dev/null || true
  umount -l "$data" 2>/dev/null || true; rm -rf "$home"' EXIT
pid="" journey_wait_for mountpoint -q "$data" || journey_fail "the FUSE server did not mount the data folder"
# A failure lets the catalog answer first, so that the program can end.
fail() {
  kill -USR1 "$server"
  journey_fail "$1"
}
journey_volume_guard "$data"

alert_title="^Zelto Cannot Open Its Catalog$"
press() {
  journey_mapped "$alert_title" || fail "the window that says the catalog does not answer is gone"
  xdotool key --window "$window" "$1"
}
shot=$artefacts/journey-silent-catalog-file
says_silent() { journey_start_window_says_silent "$shot-$1" "$1" "the catalog"; }
# Starts the program: its window comes, and says why.
start_held() {
  local started
  started=$(journey_now_ms)
  "$zelto" 2>"$home/zelto-$1.err" &
  pid=$!
  journey_wait_within 30 journey_mapped "$alert_title" ||
    fail "$1: no window 30 s after the start while the catalog's file does not answer; the program said: $(cat "$home/zelto-$1.err")"
  echo "$1: the window came $(($(journey_now_ms) - started)) ms after the start"
  journey_wait_for journey_drawn "$window" || fail "$1: the window was never drawn"
  journey_volume_guard_arm
  grep -q "does not answer" "$home/zelto-$1.err" || fail "$1: nothing said on stderr: $(cat "$home/zelto-$1.err")"
  says_silent "$1"
}

if [ "$share" != held ]; then
  opening_title="^Zelto Is Opening Its Catalog$"
  journey_volume_guard_arm
  started=$(journey_now_ms)
  "$zelto" 2>"$home/zelto-slow.err" &
  pid=$!
  # A loaded machine draws the window later than an idle one does; the
  # library window on this share comes many seconds after the start.
  journey_wait_within 6 journey_mapped "$opening_title" ||
    fail "no window 6 s after the start while the catalog opens on the slow share (the library window: $(journey_mapped "All Photographs — Zelto" && echo shown || echo not yet)): $(cat "$home/zelto-slow.err")"
  echo "the window saying that the catalog is being opened came $(($(journey_now_ms) - started)) ms after the start"
  journey_mapped "All Photographs — Zelto" && fail "the library window came as soon as the window saying that the catalog is being opened"
  text="" button=""
  opening_reads() {
    journey_mapped "$opening_title" || return 1
    import -window "$window" "$shot-slow-opening.png" 2>/dev/null || return 1
    text=$(journey_read_text "$shot-slow-opening.png")
    # Its words and its Quit button, both drawn (a busy machine may show the
    # one a moment before the other). The button's one short word, light
    # on its grey, which a reading of the whole window can pass over, is
    # read in the window's lower right corner alone, made dark on white.
    convert "$shot-slow-opening.png" -gravity SouthEast -crop 50%x35%+0+0 +repage \
      -colorspace Gray -threshold 45% -negate "$shot-slow-opening-button.png"
    button=$(journey_read_text "$shot-slow-opening-button.png")
    echo "$text" | grep -q "answers slowly" && echo "$text $button" | grep -qi "quit"
  }
  if ! journey_wait_within 20 opening_reads; then
    echo "$text" | grep -q "answers slowly" || fail "the window does not say that the share answers slowly: $text"
    fail "the window saying that the catalog is being opened offers no Quit: $text (its corner reads: $button)"
  fi
  echo "the window reads: $text"
  journey_grid_ready || fail "no library window with photos on the slow share: $(cat "$home/zelto-slow.err")"
  echo "the library window showed its photos $(($(journey_now_ms) - started)) ms after the start"
  import -window root "$shot-$share.png"
  journey_mapped "$opening_title" && fail "the window saying that the catalog is being opened stays beside the library"
  journey_mapped "$alert_title" && fail "the start said that the slow share does not answer"
  grep "does not answer" "$home/zelto-slow.err" && fail "the start said on stderr that the slow share does not answer"
  journey_stop
  journey_volume_guard_check || fail "the GUI thread touched the slow share"
  [ -e "$home/data-real/zelto.lock" ] && fail "the end kept the catalog's lock"
  echo "journey passed: with the catalog on a $share share that answers, a window said at once that the catalog was being opened there, the start opened the library window, the GUI thread never touched the share up to the end, which let go of the catalog's lock, and nothing was said of a share that does not answer"
  exit 0
fi

start_held first
first=$pid
quit=$(journey_now_ms)
press ctrl+q 2>/dev/null || true
journey_wait_within 10 journey_ended "$first" || fail "the program still runs 10 s after Ctrl+Q"
echo "Ctrl+Q ended the program after $(($(journey_now_ms) - quit)) ms"
[ -e "/proc/$first" ] && echo "the first process lingers, held in the share, as it may"

# The second start is watched from its beginning: its look at its folders,
# the check that the data folder can be written, its lock and its open
# touch the share off the GUI thread only.
journey_volume_guard_arm
start_held second
journey_mapped "^Zelto Is Already Open$" && fail "the second start says that Zelto is already open"
press Return
journey_wait_within 10 journey_mapped "$alert_title" || fail "the window went after Try Again while the catalog still does not answer"
journey_running "$pid" || fail "the program ended after Try Again while the catalog still does not answer"
says_silent still

# The file answers: the open under way ends, and Try Again shows the library
# (a Try Again still waiting on that open shows it by itself).
rm -f "${ZELTO_VOLUME_GUARD_FROM:-}"
kill -USR1 "$server"
if journey_mapped "$alert_title"; then xdotool key --window "$window" Return 2>/dev/null || true; fi
journey_window "All Photographs — Zelto" || fail "Try Again once the catalog answers did not open the library window"
journey_grid_ready || fail "the library window shows no photo"
import -window root "$shot-library.png"
pid="" journey_wait_within 30 eval '! [ -e /proc/'"$first"' ]' || fail "the first process still lingers after the share answered"
journey_stop
catalog=$home/data-real/catalog.sqlite
[ "$(sqlite3 "$catalog" "PRAGMA integrity_check")" = ok ] || journey_fail "the catalog does not read whole"
[ "$(sqlite3 "$catalog" "SELECT count(*) FROM image")" = 2 ] || journey_fail "the catalog no longer holds its two photos"
journey_volume_guard_check || exit 1
echo "journey passed: with the catalog's file not answering as it was opened, a window said so, Ctrl+Q ended the program, a second start meanwhile was not refused, and Try Again opened the library once the file answered"
