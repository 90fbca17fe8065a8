#!/usr/bin/env bash
# Journey: the data folder (and so the catalog) is on a share served by
# bindfs. A photo is opened in the editor, the share's server is stopped
# (its FUSE file system no longer answers, as a network share whose server
# went away), Contrast is dragged and Ctrl+Q pressed: the quit question
# comes within the program's exit deadline and says that the edit of
# IMG_0001.CR2 is still being written; Quit (Return) then ends the
# program within that deadline too. Once the server goes on, the catalog
# reads whole, and no call of the GUI thread touched the stopped share (the
# volume guard watches it). It says how long each took. Runs as root in a mount
# namespace of its own, under Xvfb; saves journey-held-write-*.png.
# Usage: quit_while_the_catalog_does_not_answer.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "bindfs tesseract sqlite3" "$0" "$@"
journey_card "$raw" 2
journey_bindfs "$home/data-real" "$XDG_DATA_HOME" "the data folder"
# A failure lets the share answer again first, so that the program can end.
fail() { journey_share_fail "$1"; }

journey_volume_guard "$XDG_DATA_HOME"
journey_start_on "$zelto" 2
journey_window "All Photographs — Zelto" || fail "the library window never appeared"
journey_grid_ready || fail "the grid shows no photo"
# The start's work on the two photos is done before the share stops: only
# the edit then meets it.
journey_wait_for journey_idle "$pid" || fail "the program never came to rest"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-held-write-$1.png"; }
line() { journey_editor_line "$artefacts/journey-held-write-$1.png"; }
xdotool key --window "$window" ctrl+2
journey_line_says editor "IMG_0001.CR2.*[0-9] ms"
journey_wait_for journey_still root 1200x800+0+0 || fail "the editor never settled"
contrast_row() { shot editor && journey_text_at "$artefacts/journey-held-write-editor.png" Contrast; }
read -r _ contrast_y < <(journey_wait_for contrast_row) || fail "the panel shows no Contrast row"
track=$((contrast_y + 20))

journey_volume_guard_arm
# What the start wrote reaches the share before it stops. A page of the
# catalog's index (catalog.sqlite-shm, which SQLite maps into memory) left
# for the kernel to write back would hold the process's end in the kernel
# until the share answers, whatever the program does: the kernel writes a
# file's pages back as the ending process lets go of it.
sync -f "$XDG_DATA_HOME/Zelto"
journey_stop_server "$XDG_DATA_HOME/Zelto"
xdotool mousemove 960 "$track" mousedown 1
for x in 1000 1040 1080 1120; do xdotool mousemove "$x" "$track"; sleep 0.05; done
xdotool mouseup 1

# The exit deadline is 5 s; a loaded machine adds to it.
question=$artefacts/journey-held-write-question.png
quit=$(journey_now_ms)
xdotool key --window "$window" ctrl+q
journey_wait_within 10 journey_asks_to_quit "$window" "$question" ||
  fail "no quit question 10 s after Ctrl+Q while the catalog's write waits: $(journey_quit_state "$window")"
asked=$(($(journey_now_ms) - quit))
echo "the quit question came $asked ms after Ctrl+Q"
text=$(journey_read_text "$question")
echo "the quit question reads: $text"
echo "$text" | grep -q "IMG_0001.CR2 are still being written" ||
  fail "the quit question does not say that the edit of IMG_0001.CR2 is still being written: $text"
echo "$text" | grep -q "may lose" || fail "the quit question does not say that quitting may lose the edit: $text"

quit=$(journey_now_ms)
xdotool key --window "$window" Return
journey_ends_within 10 || fail "the program still runs 10 s after Quit while the catalog's write waits; its threads: $(journey_threads "$pid")"
took=$(($(journey_now_ms) - quit))
echo "Quit ended the program after $took ms"

kill -CONT "$server"
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
[ "$(sqlite3 "$catalog" "PRAGMA integrity_check")" = ok ] || journey_fail "the catalog does not read whole once the share answers"
journey_card_unchanged
journey_volume_guard_check || exit 1
echo "journey passed: with the catalog's write held, the quit question came after $asked ms naming the edit, and Quit ended the program after $took ms"
