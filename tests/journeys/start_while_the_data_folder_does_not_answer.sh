#!/usr/bin/env bash
# Journey: the data folder (and so the catalog, with two photos) is on a
# share served by bindfs whose server is stopped before the program starts
# (its FUSE file system takes every request and never answers, as a network
# share whose server went away). The real program, started so, shows a
# window within seconds that says in words that the share holding the
# catalog does not answer, with Quit and Try Again: Ctrl+Q ends it. Started
# again, Try Again while the share is still stopped keeps that window; once
# the server goes on, Try Again opens the library window with both photos.
# The data folder is not changed while the share did not answer, and no
# call of the GUI thread touched it (the volume guard watches it from the
# start). It says how long the window took. With "data-home" the share is
# the whole of $XDG_DATA_HOME, the user's font folder with it: the window
# comes all the same. Runs as root in a mount namespace of its own, under
# Xvfb; saves journey-silent-data-folder-*.png (…-home-*.png).
# Usage: start_while_the_data_folder_does_not_answer.sh <zelto> <artefacts-folder> <raw-file> [data-home]
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 place=${4:-data-folder}
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract sqlite3" "$0" "$@"
journey_card "$raw" 2
data=$XDG_DATA_HOME/Zelto
[ "$place" = data-home ] && data=$XDG_DATA_HOME
mkdir -p "$home/data-real" "$data"
bindfs -f "$home/data-real" "$data" &
server=$!
trap 'kill -CONT "$server" 2>/dev/null || true; journey_stop; umount -l "$data" 2>/dev/null || true
  kill "$server" 2>/dev/null || true; rm -rf "$home"' EXIT
mounted() { mountpoint -q "$data"; }
journey_wait_for mounted || journey_fail "bindfs did not mount the data folder"
# A failure lets the share answer again first, so that the program can end.
fail() {
  kill -CONT "$server"
  journey_fail "$1"
}

# The catalog of two photos, made while the share answers.
journey_start_on "$zelto" 2
journey_stop
folder_state() {
  (cd "$home/data-real" && find . -type f ! -name '*-shm' -exec sha256sum {} + | sort | sha256sum)
}
before=$(folder_state)

journey_volume_guard "$data"
journey_volume_guard_arm
stop_share() {
  kill -STOP "$server"
  pid="" journey_wait_for journey_stopped "$server" || fail "the share's server never stopped"
}
alert_title="^Zelto Cannot Open Its Catalog$"
# A key for the window, found again first: the toolkit may have made its
# window anew as it set it up.
press() {
  journey_mapped "$alert_title" || fail "the window that says the share does not answer is gone"
  xdotool key --window "$window" "$1"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
alert=$artefacts/journey-silent-data-folder
[ "$place" = data-home ] && alert=$artefacts/journey-silent-data-home
# Starts the program with the share stopped: its window comes, and says why.
start_silent() {
  local started
  started=$(now_ms)
  "$zelto" "$home/card" 2>"$home/zelto.err" &
  pid=$!
  journey_wait_within 30 journey_mapped "$alert_title" ||
    fail "no window 30 s after the start while the data folder does not answer; the program said: $(cat "$home/zelto.err")"
  echo "the window came $(($(now_ms) - started)) ms after the start"
  journey_wait_for journey_drawn "$window" || fail "the window was never drawn"
  grep -q "does not answer" "$home/zelto.err" || fail "nothing said on stderr: $(cat "$home/zelto.err")"
  says_silent "$1"
}
says_silent() { journey_start_window_says_silent "$alert-$1" "$1" "the share"; }

stop_share
start_silent first
quit=$(now_ms)
# The program may end, its window gone, before the key's release is sent.
press ctrl+q 2>/dev/null || true
journey_wait_within 10 journey_ended "$pid" || fail "the program still runs 10 s after Ctrl+Q"
echo "Ctrl+Q ended the program after $(($(now_ms) - quit)) ms"
wait "$pid" 2>/dev/null || true

start_silent again
press Return
# The look is made again, and its answer shown: the same words.
journey_wait_within 10 journey_mapped "$alert_title" || fail "the window went after Try Again while the share is still stopped"
journey_running "$pid" || fail "the program ended after Try Again while the share is still stopped"
says_silent still

# The start goes on as ever once the share answers: the guard watched the wait.
rm -f "${ZELTO_VOLUME_GUARD_FROM:-}"
kill -CONT "$server"
[ "$(folder_state)" = "$before" ] || fail "the data folder was changed while it did not answer"
# A Try Again whose look still waited on the share shows the library by itself.
if journey_mapped "$alert_title"; then xdotool key --window "$window" Return 2>/dev/null || true; fi
journey_window "All Photographs — Zelto" || fail "Try Again once the share answers did not open the library window"
journey_grid_ready || fail "the library window shows no photo"
import -window root "$alert-library.png"
journey_stop
catalog=$(find "$home/data-real" -name catalog.sqlite | head -1)
[ "$(sqlite3 "$catalog" "PRAGMA integrity_check")" = ok ] || journey_fail "the catalog does not read whole"
[ "$(sqlite3 "$catalog" "SELECT count(*) FROM image")" = 2 ] || journey_fail "the catalog no longer holds its two photos"
journey_volume_guard_check || exit 1
echo "journey passed: with the data folder on a share that does not answer, a window said so, Ctrl+Q ended the program, and Try Again opened the library once the share answered"
