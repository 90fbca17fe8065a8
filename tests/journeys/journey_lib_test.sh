#!/usr/bin/env bash
# journey_running and journey_ended, on which the journeys' verdict on a
# quit hangs, read each program as what it is: one that runs, one that ended
# and was not yet waited for, one reaped between two looks at it (the
# journey's shell reaps an ended child whenever it notices, while it runs
# any other command: here `kill` has it reaped right after its own look),
# and a pid without a process; journey_ends_within, the verdict itself;
# journey_titled, on which the journeys wait for a view, over a long window
# tree; _journey_ocr, which reads a picture once; and journey_find_text_within,
# which reads a part of the screen.
# Usage: journey_lib_test.sh
set -euo pipefail
. "$(dirname "$0")/journey_lib.sh"
passed=0 failed=0
# CASE PID WANTED: journey_ended PID answers WANTED (yes or no), journey_running the other.
expect() {
  local ended=no running=no
  journey_ended "$2" && ended=yes
  journey_running "$2" && running=yes
  if [ "$ended" = "$3" ] && [ "$running" != "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: journey_ended says $ended, journey_running says $running"
  fi
}
# An ended program whose parent never waits for it: it ends once its
# parent has become a sleep, which waits for no child. Prints its pid and
# its parent's.
zombie() {
  bash -c '(until [ "$(cat /proc/$$/comm)" = sleep ]; do sleep 0.01; done) &
    echo $! $$; exec sleep 60 >/dev/null 2>&1'
}
sleep 60 >/dev/null 2>&1 &
runs=$!
read -r waiting waiter < <(zombie)
read -r reaped reaper < <(zombie)
for pid in "$waiting" "$reaped"; do
  until [[ $(ps -o stat= -p "$pid" 2>/dev/null) == Z* ]]; do sleep 0.05; done
done
trap 'builtin kill "$runs" "$waiter" "$reaper" 2>/dev/null || true; [ -z "${home:-}" ] || rm -rf "$home"' EXIT
expect "a program that runs" "$runs" no
expect "an ended program not yet waited for" "$waiting" yes
# Its parent ends, and so it is reaped: within 5 s.
reap() {
  builtin kill "$reaper"
  for _ in $(seq 1 100); do [ -e "/proc/$reaped" ] || return 0; sleep 0.05; done
}
# Reaped right after the look of `kill -0`.
kill() {
  builtin kill "$@"
  local status=$?
  if [ "$1" = -0 ] && [ "$2" = "$reaped" ]; then reap; fi
  return "$status"
}
expect "an ended program reaped between two looks" "$reaped" yes
unset -f kill
reap
expect "a pid without a process" "$reaped" yes

# journey_ends_within S, the verdict after a quit: a program that ends
# within S seconds is seen ended, one that outlasts them is not.
# CASE RUNS WANTED: a program that runs RUNS seconds; journey_ends_within 2 answers WANTED.
ends_within() {
  local said=no
  sleep "$2" &
  pid=$!
  journey_ends_within 2 && said=yes
  builtin kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$said" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: journey_ends_within says $said"
  fi
}
ends_within "a program that ends in time" 1 yes
ends_within "a program that outlasts the limit" 30 no

# journey_titled PATTERN reads the window tree as xwininfo writes it: the
# sought window first, then many more (a window manager's frames), written
# in blocks, as a tree larger than a pipe's buffer comes. CASE PATTERN WANTED.
xwininfo() {
  printf '     0x40000c "All Photographs — Zelto": ("zelto" "Zelto")  1200x800+1+20  +200+107\n'
  local i
  for i in $(seq 1 40); do
    printf '%*s\n' 4000 "     0x$i \"frame\": ()" || return
  done
}
titled() {
  local said=no
  journey_titled "$2" && said=yes
  if [ "$said" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: journey_titled says $said"
  fi
}
titled "a title first in a long tree" "All Photographs — Zelto" yes
titled "a title in part only" "Photographs — Zelto" no
titled "a title that is not there" "IMG_[0-9]+\\.CR2 — Zelto" no
unset -f xwininfo
# _journey_ocr reads a picture once: the same file again is neither doubled
# nor read again, and another file of the same pixels is doubled but not
# read again. CASE FILE CONVERTS TESSERACTS: the calls one more reading makes.
if command -v tesseract >/dev/null && command -v convert >/dev/null; then
  home=$(mktemp -d)
  convert() { echo >>"$home/converts"; command convert "$@"; }
  tesseract() { echo >>"$home/tesseracts"; command tesseract "$@"; }
  calls() { cat "$home/$1" 2>/dev/null | wc -l; }
  reads() {
    local converts tesseracts text
    converts=$(calls converts) tesseracts=$(calls tesseracts)
    text=$(_journey_ocr "$2")
    converts=$(($(calls converts) - converts)) tesseracts=$(($(calls tesseracts) - tesseracts))
    if [ "$converts $tesseracts" = "$3 $4" ] && [ "$text" = "$first" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: $1: $converts pictures doubled, $tesseracts read, text '$text' (first '$first')"
    fi
  }
  command convert -size 120x40 xc:white -fill black -draw 'rectangle 10,10 60,30' "$home/shot.png"
  command convert "$home/shot.png" "$home/same.ppm"
  first=$(_journey_ocr "$home/shot.png")
  reads "the same file again" "$home/shot.png" 0 0
  reads "another file of the same pixels" "$home/same.ppm" 1 0
  reads "that file again" "$home/same.ppm" 0 0
  unset -f convert tesseract
fi
# journey_find_text_within reads only the part asked for and answers in the
# window's pixels: a text at (5, 7) of the part 40x30+100+200 of a 320x240
# screen is at (105, 207).
if command -v convert >/dev/null; then
  home=${home:-$(mktemp -d)}
  import() { command convert -size 320x240 xc:white "${@: -1}"; }
  journey_text_at() { identify -format '%wx%h' "$1" >"$home/part-size"; echo "5 7"; }
  at=$(JOURNEY_WAIT_LIMIT=5 journey_find_text_within root "$home/screen.png" 40x30+100+200 "Closed eyes") || at="none"
  if [ "$at $(cat "$home/part-size" 2>/dev/null)" = "105 207 40x30" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: a text within a part: at '$at' of a part of $(cat "$home/part-size" 2>/dev/null || echo "no") pixels"
  fi
  unset -f import journey_text_at
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
