#!/usr/bin/env bash
# Journey: a folder of 24 CR2 on a share served by the tests' own FUSE
# server, whose opens of 8 of them (every third, NAS_0003 to NAS_0024) never
# answer while everything else answers at once, imported in place with
# File ▸ Import Folder… (Ctrl+Shift+I, the path typed in the picker) into
# an empty catalog by the real program, held to two cores beside two CPU
# hogs on them. The 16 healthy photos reach the catalog within a minute,
# while the sidebar's "Adding photos" row counts the 24 files found; its
# Cancel (✕) ends the import, whose summary says what it left unread, and
# the catalog keeps the 16. The same folder imported again and left to end
# names the files that do not answer and leaves them out.
# Runs as root in a mount namespace of its own, under Xvfb; saves
# screenshots of the picker, the row and both summaries. It says how long
# each step took.
# Usage: import_from_a_share_that_hangs.sh <zelto> <artefacts-folder> <raw-file> <slow-fuse-server>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4
shared=24
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract stress-ng taskset" "$0" "$@"
journey_share_copies "$raw" "$shared"
mkdir -p "$home/nas"
shot=$artefacts/journey-import-hung

hung=()
for i in $(seq 3 3 "$shared"); do hung+=("$(printf NAS_%04d.CR2 "$i")"); done
healthy=$((shared - ${#hung[@]}))
"$server_bin" "$home/nas-real" "$home/nas" 0 0 "${hung[@]}" &
server=$!
hogs=""
# The hung files are answered first: a process cannot end while the kernel
# holds its threads in opens that the share's server took and never answers.
trap '[ -n "$hogs" ] && kill "$hogs" 2>/dev/null; kill -USR1 "$server" 2>/dev/null; journey_stop
  kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true; rm -rf "$home"' EXIT
pid=""  # the waits watch no program meanwhile
journey_wait_for mountpoint -q "$home/nas" || journey_fail "the FUSE server did not mount the share"

# A busy machine: the program and two CPU hogs share two cores.
cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | head -1 | sed 's/-.*//')
cores="$cores,$((cores + 1))"
taskset -c "$cores" stress-ng --cpu 2 --quiet &
hogs=$!
taskset -c "$cores" "$zelto" &
pid=$!
journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
library=$window
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT

# The folder picker stands centred in the window, 640 × 500 where it fits.
picker_width=$((WIDTH - 60 < 640 ? WIDTH - 60 : 640))
picker_x=$((X + (WIDTH - picker_width) / 2)) picker_y=$((Y + (HEIGHT - (HEIGHT - 60 < 500 ? HEIGHT - 60 : 500)) / 2))
# True once the picker's path field reads the extended regular expression $1.
field_reads() {
  import -window "$library" -crop "$((picker_width - 24))x26+$((picker_x - X + 12))+$((picker_y - Y + 63))" +repage \
    "$shot-field.png" 2>/dev/null &&
    convert "$shot-field.png" -shave 3x3 -colorspace Gray -negate "$shot-field-read.png" &&
    tesseract "$shot-field-read.png" - --psm 7 2>/dev/null | grep -Eq "$1"
}
# import_share: File ▸ Import Folder… with the share's path typed, and Import.
import_share() {
  journey_wait_for toast_hidden || journey_fail "the last import's summary never went"
  journey_focus "$library"
  xdotool key --window "$library" ctrl+shift+i
  journey_window_says "$library" "Import Folder|New Folder" "$shot-picker.png" || journey_fail "Ctrl+Shift+I opened no folder picker"
  xdotool key --window "$library" ctrl+l
  xdotool type --delay 30 "$home/nas"
  journey_wait_for field_reads "/nas" || journey_fail "the path field never read $home/nas"
  xdotool key Return   # the folder opens in the picker
  journey_window_says "$library" "NAS_0001|No folders here" "$shot-picker-share.png" ||
    journey_fail "the typed path did not open the share"
  xdotool key Return   # the shown folder, none selected: Import
  asked=$(journey_now_ms)
}

# An import's summary comes as a toast at the foot of the grid, for a few
# seconds: it is there once that strip is more than its plain background.
toast_strip=460x40+530+752
toast_shown() { journey_colours_in "$library" "$toast_strip" -gt 4; }
toast_hidden() { ! toast_shown; }
# Waits for the summary, then takes a few shots of the window while it
# shows; they are read afterwards, as it may go before a reading ends.
shots=()
shoot_summary() {
  local n
  shots=()
  journey_wait_for toast_shown || return 1
  for n in 1 2 3 4; do
    import -window "$library" "$shot-moment-$n.png" 2>/dev/null && shots+=("$shot-moment-$n.png")
  done
}
# said PATTERN NAME: the first shot taken that reads the extended regular
# expression PATTERN, kept as NAME; its text goes to $text.
said() {
  local f
  for f in "${shots[@]}"; do
    text=$(journey_read_text "$f" | tr '\n' ' ')
    if echo "$text" | grep -Eq "$1"; then cp "$f" "$shot-$2.png"; rm -f "${shots[@]}"; return 0; fi
  done
  rm -f "${shots[@]}"
  return 1
}

# The sidebar's foot, where the job rows come (the window at the screen's
# top left, 1200 × 800 under Xvfb here).
sidebar_foot=320x100+0+700
foot=$(journey_scratch)
adding_row() { journey_screen_shot "$foot" "$sidebar_foot" && journey_text_at "$foot" "Adding photos"; }

# 1. The first import: the healthy photos arrive while the hung files are
# still being read; the row counts the 24 found, and its ✕ cancels it.
import_share
journey_wait_within 60 journey_at_least "$healthy" ||
  journey_fail "$(journey_photo_count) of the $healthy healthy photos in the catalog 60 s after the import began"
echo "the $healthy healthy photos were in the catalog $(($(journey_now_ms) - asked)) ms after the import began"
title=$(adding_row) || { import -window root "$shot-row.png"; journey_fail "the import ended, or shows no row, before the files that hang were judged"; }
row_text=$(journey_read_text "$foot" | tr '\n' ' ')
cp "$foot" "$shot-row.ppm"
echo "$row_text" | grep -Eq "[0-9]+ of $shared" || journey_fail "the row does not count the $shared files found: $row_text"
strip=$(journey_scratch)
title_y=${title#* }
convert "$foot" -crop "160x20+160+$((title_y - 10))" +repage "$strip"
box=$(convert "$strip" -colorspace gray -threshold 50% -format '%@' info:)
IFS='x+' read -r bw bh bx by <<<"$box"
[ "${bw:-0}" -gt 0 ] || journey_fail "the Adding photos row shows no Cancel: $row_text"
xdotool mousemove $((160 + bx + bw / 2)) $((700 + title_y - 10 + by + bh / 2)) mousedown 1 sleep 0.2 mouseup 1 mousemove 600 300
cancelled=$(journey_now_ms)
# A press the busy program took as the row was laid out again is made once
# more while the row stays (a cancelled import ends within seconds).
if ! journey_wait_within 4 journey_no_job_row "$library"; then
  echo "the row stayed 4 s after the press on its Cancel: pressed again"
  xdotool mousemove $((160 + bx + bw / 2)) $((700 + title_y - 10 + by + bh / 2)) mousedown 1 sleep 0.2 mouseup 1 \
    mousemove 600 300
fi
shoot_summary || journey_fail "no summary came in the 90 s after the Cancel"
echo "the cancelled import ended $(($(journey_now_ms) - cancelled)) ms after the press"
said "Stopped before [0-9]+ more" cancelled ||
  journey_fail "the summary after the Cancel does not say what was left unread (the import may have ended before the press): $text"
echo "after the Cancel: $text"
journey_wait_within 5 journey_no_job_row "$library" || journey_fail "the Adding photos row stayed after its import's summary"
[ "$(journey_photo_count)" = "$healthy" ] || journey_fail "$(journey_photo_count) photos in the catalog after the Cancel, not $healthy"

# 2. Again, left to end: the files that do not answer are named and left out.
import_share
shoot_summary || journey_fail "the second import of the share was still running 90 s after it began"
ended=$(($(journey_now_ms) - asked))
said "do not answer" unanswered ||
  journey_fail "the import's summary never said which files do not answer: $text"
echo "the second import ended after $ended ms: $text"
# The first three are named, in the order they were given up on (OCR may
# read a space into a name, or for its underscore).
named=$(echo "$text" | grep -Eo "NAS[ _]*[0-9]{4}" | sed -E 's/NAS[ _]*/NAS_/' | sort -u)
[ "$(echo "$named" | wc -w)" -ge 3 ] || journey_fail "the summary names fewer than 3 of the files that do not answer: $text"
for name in $named; do
  [[ " ${hung[*]} " == *" $name.CR2 "* ]] || journey_fail "the summary says that $name.CR2, which answers, does not: $text"
done
echo "$text" | grep -q "and 5 more do not answer" || journey_fail "the summary does not count the 8 files that do not answer: $text"
[ "$(journey_photo_count)" = "$healthy" ] || journey_fail "$(journey_photo_count) photos in the catalog, not $healthy"
missing=$(journey_query "SELECT count(*) FROM file WHERE absolutePath LIKE '%NAS_0003.CR2'")
[ "$missing" = 0 ] || journey_fail "a file that does not answer is in the catalog"
rm -f "$foot" "$strip" "$shot-field.png" "$shot-field-read.png"

kill "$hogs" 2>/dev/null || true
hogs=""
kill -USR1 "$server"  # as the trap does, for the program's end
xdotool key ctrl+q
journey_ends_within 10 || journey_fail "the program still runs 10 s after Ctrl+Q"
echo "journey passed: the healthy photos of a share that hangs were imported, the import could be cancelled, and the files that do not answer were named"
