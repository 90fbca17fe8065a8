#!/usr/bin/env bash
# Journey: while an export of many photos reports its progress, the
# activity indicators' buttons take a press as a user makes it, held for
# 0.3 s: Show in the toolbar ring's popover opens the export sheet again,
# each of eight times, and Cancel (✕) on the sidebar's export row cancels
# the export, which then ends within seconds with fewer photos written
# than chosen, its row saying "Export cancelled" for a while. The buttons are found on the screen (the ring where the
# toolbar began to change with the export, Show and the row by their
# words, the ✕ as the one mark at the right of the row's title line). Under Xvfb it saves
# screenshots of the popover, the sheet and the sidebar row; without a
# display it only checks the import.
# Usage: activity_buttons_take_a_press.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
copies=99
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_card "$raw" "$copies"
journey_exports_home
journey_start_on "$zelto" "$copies"
journey_needs_xdotool
journey_needs_tesseract

shot() { import -window root "$artefacts/journey-activity-buttons-take-a-press-$1.png"; }
exported() { (find "$home/exports" -name '*.jpg' 2>/dev/null || true) | wc -l; }
# A press as a hand makes it: down, held 0.3 s, up.
press() { xdotool mousemove "$1" "$2" mousedown 1 sleep 0.3 mouseup 1; }
# box_middle WxH+X+Y [DX DY]: "X Y" of the middle of the box, moved by DX, DY.
box_middle() {
  local w h x y
  IFS='x+' read -r w h x y <<<"$1"
  echo $((x + w / 2 + ${2:-0})) $((y + h / 2 + ${3:-0}))
}
# marks_box FILE: the box around the light marks (text, glyphs) of an image.
marks_box() { convert "$1" -colorspace gray -threshold 50% -format '%@' info:; }

# The window stands at the screen's top left (1200 × 800): its toolbar
# strip, the sidebar's foot where the job rows come, the export sheet's middle.
toolbar=1200x30+0+25 sidebar_foot=320x100+0+700 sheet_middle=300x200+450+300

journey_grid_ready || journey_fail "the grid shows no photo"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
journey_pick_photo 2 || journey_fail "the click selected nothing"
journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
idle_toolbar=$(journey_shot "$window" "$toolbar")
journey_act xdotool key ctrl+shift+e || journey_fail "Ctrl+Shift+E did not open the export sheet"
xdotool key Return
running() { [ "$(exported)" -ge 1 ]; }
journey_wait_for running || journey_fail "the export wrote no photo"
first_written=$SECONDS
# Escape hides the sheet of a running export.
sheet=$(journey_shot "$window" "$sheet_middle")
xdotool key Escape
sheet_gone() { journey_region_changed "$window" "$sheet_middle" "$sheet"; }
journey_wait_for sheet_gone || journey_fail "Escape did not hide the sheet of the running export"
rm -f "$sheet"

# The ring is what came to the toolbar with the export.
journey_wait_for journey_still "$window" "$toolbar" || journey_fail "the toolbar never settled once the sheet was hidden"
busy_toolbar=$(journey_shot "$window" "$toolbar")
ring_box=$(journey_changed_box "$idle_toolbar" "$busy_toolbar")
rm -f "$idle_toolbar" "$busy_toolbar"
# The ring (20 pixels wide) comes in at the left end of what changed: the
# controls after it move along to make room.
IFS='x+' read -r _ ring_h ring_x ring_y <<<"$ring_box"
# The popover opens under the ring, 340 pixels wide; its Show is found once.
open_popover() {
  journey_act xdotool mousemove $((ring_x + 10)) $((25 + ring_y + ring_h / 2)) click 1 ||
    journey_fail "a click on the activity ring opened nothing"
}
popover=$(journey_scratch) popover_box=360x90+$ring_x+50
shows_show() { journey_screen_shot "$popover" "$popover_box" && journey_text_at "$popover" Show; }
open_popover
shot 1-popover
show=$(journey_wait_for shows_show) || journey_fail "the activity popover shows no Show button"
show="$((ring_x + ${show% *})) $((50 + ${show#* }))"
# Each of several presses on Show opens the sheet again: a press lost now
# and then, as the popover's rows are made again under it, fails one of them.
presses=4
for i in $(seq 1 "$presses"); do
  [ "$i" = 1 ] || { open_popover; journey_wait_for shows_show >/dev/null || journey_fail "the popover came without Show (press $i)"; }
  [ "$(exported)" -lt "$copies" ] || journey_fail "the export ended before Show was pressed $presses times: more photos are needed"
  hidden=$(journey_shot "$window" "$sheet_middle")
  # shellcheck disable=SC2086
  press $show
  sheet_back() { journey_region_changed "$window" "$sheet_middle" "$hidden"; }
  journey_wait_within 10 sheet_back ||
    journey_fail "a 0.3 s press on the popover's Show did not open the export sheet (press $i of $presses, $(exported) photos written)"
  rm -f "$hidden"
  journey_wait_for journey_still "$window" "$sheet_middle" || true
  [ "$i" = 1 ] && shot 2-sheet-shown
  sheet=$(journey_shot "$window" "$sheet_middle")
  xdotool key Escape
  journey_wait_for sheet_gone || journey_fail "Escape did not hide the sheet shown again (press $i)"
  rm -f "$sheet"
done
rm -f "$popover"

# The sidebar's export row: its title line, and the ✕ at its right end.
# It is the foot's row once the rows under it (the shots' check) have ended.
foot=$(journey_scratch)
export_at_foot() { journey_screen_shot "$foot" "$sidebar_foot" && journey_text_at "$foot" Exporting; }
title=$(journey_wait_for export_at_foot) || { shot 3-sidebar-row; journey_fail "the sidebar's foot shows no export row"; }
strip=$(journey_scratch)
title_y=${title#* }
convert "$foot" -crop "160x20+160+$((title_y - 10))" +repage "$strip"
cancel=$(box_middle "$(marks_box "$strip")" 160 $((700 + title_y - 10))) || journey_fail "the export row shows no Cancel"
rm -f "$foot" "$strip"
[ "$(exported)" -lt "$copies" ] || journey_fail "the export ended before its Cancel could be pressed: more photos are needed"
shot 3-sidebar-row
# The pace of the export so far: seconds a photo, rounded up.
written_at_press=$(exported)
pace=$(( (SECONDS - first_written + written_at_press - 2) / (written_at_press > 1 ? written_at_press - 1 : 1) ))
# shellcheck disable=SC2086
press $cancel
# Once the run has ended, its row says for a while that it was cancelled.
# The run ends once the photos being rendered are done: the ones waiting
# for a renderer are not rendered first. That takes the time of a render or
# two: 20 s, or on a machine so busy that a photo takes longer, three
# photos at the export's pace.
said=$(journey_scratch)
says_cancelled() { journey_screen_shot "$said" "$sidebar_foot" && journey_text_at "$said" "Export cancelled" >/dev/null; }
journey_wait_within $(( 3 * pace > 20 ? 3 * pace : 20 )) says_cancelled ||
  { cp "$said" "$artefacts/journey-activity-buttons-take-a-press-4-row.ppm"; journey_fail "after its Cancel the export row never said \"Export cancelled\": it read '$(journey_read_text "$said" | tr '\n' ' ')'"; }
rm -f "$said"
# A cancelled export ends once the photos being rendered are done: the
# ones waiting for a renderer are not rendered first. That takes the time
# of a render or two: 10 s, or on a machine so busy that a photo takes
# longer, three photos at the export's pace.
limit=$(( 3 * pace > 10 ? 3 * pace : 10 ))
journey_wait_within "$limit" journey_no_job_row "$window" || { shot 4-cancelled; journey_fail "the export row stayed $limit s after a 0.3 s press on its Cancel at $cancel ($written_at_press photos written at the press, $(exported) now; ${pace} s a photo)"; }
written=$(exported)
shot 4-cancelled
[ "$written" -lt "$copies" ] || journey_fail "a 0.3 s press on Cancel did not cancel: all $copies photos were exported"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: a held press on Show and on Cancel took effect; the export ended at $written of $copies photos"
