#!/usr/bin/env bash
# Journey: a photographer's first day with a fresh home. The welcome tour
# opens by itself and is finished with "Start Using Zelto" (Return through
# its seven pages); then Settings ▸ Import turns on one folder per import, a
# card is inserted and imported, File ▸ New Catalog… makes a catalog and the
# program restarts on it, that program is quit with Ctrl+Q and started once
# more. After each step the settings files the program keeps in the home's
# configuration folder are read: from the tour's end on they hold the
# completion, and the last start opens no welcome.
# The card is a real ext4 volume on a loop device, mounted under a private
# /media in a mount namespace of its own, its block device flagged
# removable there the way a card reader's is.
# Needs root (mount namespace, loop device), tesseract and openbox;
# otherwise it is skipped (77).
# Usage: welcome_stays_done_through_the_first_day.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
command -v openbox >/dev/null || { echo "skipped: needs openbox"; exit 77; }
journey_card_session "tesseract" "$0" "$@"
rm -f "$XDG_CONFIG_HOME/Zelto/defaults.json"  # a first run: nothing is stored yet
shots=$artefacts/journey-first-day

journey_card_volume 64M
mkdir -p "$stage/DCIM/100CANON"
for n in 1 2 3; do
  cp "$raw" "$stage/DCIM/100CANON/IMG_000$n.CR2"
  printf 'first-day-%d' "$n" >> "$stage/DCIM/100CANON/IMG_000$n.CR2"
done
journey_card_ready

openbox >/dev/null 2>&1 &
wm=$!
trap 'for p in $(journey_programs_of_home); do kill "$p" 2>/dev/null || true; done; pid="" journey_wait_within 10 journey_no_program_of_home || true
  kill "$wm" 2>/dev/null || true; umount -q /media/root/* 2>/dev/null || true; losetup -d "$dev" 2>/dev/null || true
  rm -rf "$home"' EXIT
journey_wait_for journey_wm_ready || journey_fail "openbox did not start"

# What the settings files of the configuration folder say of the tour: each
# file that holds the completion's key, with its value; "none" when none does.
# A write's temporary (".defaults.json.tmp-PID-XXXXXX", there while a
# running program writes) is no settings file: it is named in the step's
# line, and once the last program has ended none may be left (one that ended
# mid-write would have lost that write).
completion() {
  local found
  found=$(grep -rso --exclude='.*.tmp-*' '"onboarding\.completed\.v1": *[a-z]*' "$XDG_CONFIG_HOME" |
    sed "s|^$XDG_CONFIG_HOME/||" | tr '\n' ' ')
  echo "${found:-none}"
}
completed() { [ "$(completion)" = 'Zelto/defaults.json:"onboarding.completed.v1": true ' ]; }
# Step $1 done: the files are read (and listed in the journey's output).
check() {
  echo "after $1: $(completion) (files: $(cd "$XDG_CONFIG_HOME" && find . -type f | sort | tr '\n' ' '))"
  completed || journey_fail "after $1 the settings no longer hold the tour's completion: $(completion)"
}
welcome_shown() { xdotool search --onlyvisible --name '^Welcome to Zelto$' >/dev/null 2>&1; }
welcome_gone() { ! welcome_shown; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activated() {
  active "$1" && return 0
  xdotool windowactivate "$1" 2>/dev/null || true
  false
}
library() { journey_window 'All Photographs — Zelto$' || journey_fail "no library window"; }
# The program $pid, at rest with its library window drawn: a welcome still
# to come has opened by then (0.6 s after the window was shown).
settled() {
  library
  journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
  journey_wait_for journey_idle "$pid" || journey_fail "the program never came to rest"
}

# 1. The first start: the welcome opens; Return turns its six pages, and on
#    the last one Return is "Start Using Zelto".
"$zelto" &
pid=$!
settled
journey_window '^Welcome to Zelto$' || journey_fail "the first run shows no welcome"
welcome=$window
journey_wait_for activated "$welcome" || journey_fail "the welcome never became active"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the welcome never settled"
[ "$(completion)" = none ] || journey_fail "before the tour ended the settings held $(completion)"
for page in 1 2 3 4 5 6; do
  journey_act xdotool key --window "$welcome" Return || journey_fail "Return did not turn the welcome to page $page"
done
# The last page (its title read), where Return is Start Using Zelto, not Skip.
import -window "$welcome" "$shots-1-last-page.png"
journey_read_text "$shots-1-last-page.png" | grep -q "Your photos stay on your" ||
  journey_fail "Return did not lead to the welcome's last page: $(journey_read_text "$shots-1-last-page.png")"
xdotool key --window "$welcome" Return
journey_wait_for welcome_gone || journey_fail "Start Using Zelto did not close the welcome"
journey_wait_for completed || journey_fail "Start Using Zelto stored no completion: $(completion)"
check "Start Using Zelto"

# 2. Settings ▸ Import: one folder per import turned on.
library
journey_wait_for activated "$window" || journey_fail "the library window never became active"
xdotool key ctrl+comma
journey_window '^Settings$' || journey_fail "Ctrl+, opened no Settings"
settings=$window
journey_wait_for journey_drawn "$settings" || journey_fail "Settings was never drawn"
# The Import tab is read off a shot of the General pane (one taken before
# the window's first frame shows the library behind it, with its own
# "Import"), and clicked again while its pane has not come (a click that
# came before the window took it).
general=$shots-2-general.png pane=$shots-2-import.png
import_pane() {
  import -window "$settings" "$general" 2>/dev/null && journey_read_text "$general" | grep -q "Preview cache" &&
    at=$(journey_text_at "$general" Import) || return 1
  read -r x y <<<"$at"
  xdotool mousemove --window "$settings" "$x" "$y" click 1
  journey_wait_within 5 journey_find_text "$settings" "$pane" "Use one folder per import" >/dev/null
}
journey_wait_for import_pane || journey_fail "the Import tab shows no folder per import: $(journey_read_text "$pane")"
read -r x y < <(journey_text_at "$pane" "Use one folder per import")
xdotool mousemove --window "$settings" "$x" "$y" click 1
workflow_on() { grep -q '"enabled": *true' "$XDG_CONFIG_HOME/Zelto/defaults.json"; }
journey_wait_for workflow_on || journey_fail "the Import pane's change was not stored"
import -window "$settings" "$shots-2-import-changed.png"
check "the Import pane's change"
journey_wait_for activated "$settings" || journey_fail "Settings never became active"
xdotool key alt+F4
settings_gone() { ! xdotool search --onlyvisible --name '^Settings$' >/dev/null 2>&1; }
journey_wait_for settings_gone || journey_fail "Alt+F4 did not close Settings"
check "Settings closed"

# 3. A card import: the card inserted opens the import window, Import copies it.
journey_card_opens_import EOS_DIGITAL
import -window "$wid" "$shots-3-card.png"
xdotool mousemove --window "$wid" $((WIDTH - 70)) $((HEIGHT - 34)) click 1
journey_wait_for journey_at_least 3 || journey_fail "only $(journey_photo_count) of 3 photos were catalogued"
journey_window_says "$wid" "Imported 3 photos" "$shots-3-imported.png" ||
  journey_fail "the import did not finish: $(journey_read_text "$shots-3-imported.png")"
check "the card import"
journey_wait_for activated "$wid" || journey_fail "the import window never became active"
xdotool key alt+F4
import_gone() { ! xdotool search --onlyvisible --name '^Import$' >/dev/null 2>&1; }
journey_wait_for import_gone || journey_fail "Alt+F4 did not close the import window"

# 4. File ▸ New Catalog…, named "Second", and the restart it asks for.
library
journey_wait_for activated "$window" || journey_fail "the library window never became active"
xdotool mousemove --window "$window" 15 13 click 1
menu=$shots-4-file-menu.png
new_catalog_item() { import -window "$window" "$menu" 2>/dev/null && at=$(journey_line_at "$menu" '^New Catalog'); }
journey_wait_for new_catalog_item || journey_fail "the File menu shows no New Catalog…: $(journey_read_text "$menu")"
read -r x y <<<"$at"
journey_act xdotool mousemove --window "$window" "$x" "$y" click 1 || journey_fail "New Catalog… asked for no name"
xdotool type "Second"
question=$shots-4-restart-question.png
reads() { import -window root "$question" 2>/dev/null && journey_read_text "$question" | grep -Eq "$1"; }
# The question comes once the catalog is made, off the window's thread;
# "Create and Open" is clicked again while the name's dialog stays (a click
# that came before the dialog took it).
created() {
  reads 'Open .?Second' && return 0
  at=$(journey_text_at "$question" "Create and Open") && read -r x y <<<"$at" && xdotool mousemove "$x" "$y" click 1
  false
}
journey_wait_for created || journey_fail "no restart question: the screen reads $(journey_read_text "$question")"
check "the new catalog"
# word_at FILE REGEX: "X Y" of the first word of the shot that holds REGEX
# (a button's frame may be read as part of its word: "[Restart").
word_at() {
  _journey_ocr_tsv "$1" | awk -F'\t' -v re="$2" 'NR > 1 && $12 ~ re { printf "%d %d\n", ($7 + $9 / 2) / 2, ($8 + $10 / 2) / 2; found = 1; exit }
    END { exit !found }'
}
first=$pid
pid=""
# "Restart", clicked again while the question stays.
restarted() {
  journey_ended "$first" && return 0
  reads 'Open .?Second' && at=$(word_at "$question" Restart) && read -r x y <<<"$at" && xdotool mousemove "$x" "$y" click 1
  journey_wait_within 5 journey_ended "$first"
}
journey_wait_for restarted || journey_fail "the program did not end for the restart: the screen reads $(journey_read_text "$question")"
check "the first program's end"
relaunched() { [ -n "$(journey_programs_of_home)" ]; }
journey_wait_for relaunched || journey_fail "no program started again"
pid=$(journey_programs_of_home | head -1)
settled
[ -f "$XDG_DATA_HOME/Zelto/Catalogs/Second.zeltocatalog/catalog.sqlite" ] ||
  journey_fail "the program started again did not open the new catalog"
import -window root "$shots-4-relaunched.png"
welcome_gone || journey_fail "the program started again on the new catalog showed the welcome"
check "the restart on the new catalog"

# 5. Ctrl+Q, then a new start.
library
journey_wait_for activated "$window" || journey_fail "the library window never became active"
xdotool key ctrl+q
journey_ends_within "$JOURNEY_WAIT_LIMIT" || journey_fail "Ctrl+Q did not end the program"
pid=""
check "Ctrl+Q"
"$zelto" &
pid=$!
settled
import -window root "$shots-5-next-start.png"
welcome_gone || journey_fail "the next start showed the welcome again"
check "the next start"
journey_stop
check "the last end"
left=$(find "$XDG_CONFIG_HOME" -name '.*.tmp-*' -printf '%f ')
[ -z "$left" ] || journey_fail "the program's end cut a settings write short: $left was left"
echo "journey passed: the tour's completion was kept from Start Using Zelto through Settings ▸ Import, a card import, New Catalog's restart, Ctrl+Q and the next start, which shows no welcome"
