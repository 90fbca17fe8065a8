#!/usr/bin/env bash
# Journey: a share under /media whose server has gone away (every look at
# it waits without end, in the kernel, where no signal reaches it), and a
# catalog holding a photo of it. The real program shows its window; on
# Ctrl+Q the window goes and its main thread ends within the exit deadline,
# while the threads the kernel holds in the share keep the process listed;
# a second start meanwhile opens the catalog and shows its library window,
# not the notice that Zelto is already open. Once the share answers, the
# first process goes. Runs as root in a mount namespace of its own, under
# Xvfb; saves a screenshot of the second start's window.
# Usage: stalled_share_second_start_while_the_first_lingers.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs" "$0" "$@"
journey_nas_share NAS
cp "$raw" "$home/nas-real/NAS_0001.CR2"
# The catalog holds the share's photo, imported while the share answered;
# its previews are gone, so that the start has to read the share. Once the
# share stops, nothing of a window's thread may touch it.
journey_volume_guard /media/root/NAS
"$zelto" /media/root/NAS &
pid=$!
journey_wait_for journey_at_least 1 || journey_fail "the share's photo was never catalogued"
journey_stop
rm -rf "$XDG_CACHE_HOME/Zelto"
kill -STOP "$far"
# No program of the journey runs now: the wait is for the NAS alone.
pid="" journey_wait_for journey_share_stopped || journey_fail "the NAS did not stop"
journey_volume_guard_arm
fail() { journey_share_fail "$1"; }

"$zelto" &
pid=$!
journey_window 'Zelto' || fail "the library window never appeared while the share does not answer"
journey_wait_for journey_drawn "$window" || fail "the library window was never drawn"
journey_wait_for journey_still "$window" 400x300+0+0 || true
journey_raise "$window"
xdotool key --window "$window" ctrl+q
gone() { ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$window"; }
journey_wait_for gone || fail "the window did not go on Ctrl+Q: $(journey_quit_state "$window")"
first=$pid
pid=""
journey_wait_for journey_ended "$first" || fail "the first process's main thread did not end after Ctrl+Q"
lingers() { [ -d "/proc/$first" ]; }
held() { grep -l '^State:.*D' /proc/"$first"/task/*/status 2>/dev/null | wc -l; }
lingers || fail "the first process is gone already: nothing of it waited on the share, and the journey shows no start beside it"
echo "the first process lingers after Ctrl+Q, $(held) of its threads held by the share"

"$zelto" &
pid=$!
journey_window 'Zelto' || fail "the second start shows no window while the first lingers"
name=$(xdotool getwindowname "$window")
case $name in *"Already Open"*) fail "the second start says \"$name\" while the first lingers" ;; esac
journey_wait_for journey_drawn "$window" || fail "the second start's window was never drawn"
import -window "$window" "$artefacts/journey-stalled-share-second-start.png" 2>/dev/null || true
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
[ -n "$catalog" ] || fail "no catalog was made"
[ "$(head -1 "$(dirname "$catalog")/zelto.lock")" = "$pid" ] || fail "the second start does not hold the catalog's lock"
opened() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -cF "$catalog" >/dev/null; }
journey_wait_for opened || fail "the second start did not open the catalog"
lingers || fail "the first process went before the second start had opened the catalog"
echo "the second start opened the catalog and shows \"$name\" while the first lingers"

kill -CONT "$far"
journey_wait_for eval '! lingers' || journey_fail "the first process still lingers once the share answers"
journey_stop
journey_volume_guard_check || exit 1
echo "journey passed: a second start opened its catalog and its window while the first lingered on a share that did not answer"
