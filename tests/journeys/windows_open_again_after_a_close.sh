#!/usr/bin/env bash
# Journey: every window of the program besides the library window
# (Settings, Import, Tether, About, the Welcome tour), closed by the window
# manager (openbox's close, the WM_DELETE_WINDOW its title bar's button
# sends), opens again from its menu item and from its shortcut, round after
# round. Then each is taken down by another client of the display
# (`xdotool windowclose` destroys its native window under the program): it
# opens again all the same. Screenshots of each window opened again go to
# the artefacts folder. Needs Xvfb, openbox, wmctrl, xdotool and tesseract.
# Usage: windows_open_again_after_a_close.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_needs_tesseract
command -v wmctrl >/dev/null || { echo "skipped: needs wmctrl"; exit 77; }
journey_openbox
journey_card "$raw" 1
journey_start_on "$zelto" 1
journey_needs_xdotool
journey_window ' — Zelto$' || journey_fail "the library window never appeared"
library=$window
journey_grid_ready || journey_fail "the library window shows no photo"

# Each window: its title, its menu's place in the menu bar (x of its title),
# the start of its item's text, and its shortcut ("" where it has none).
windows=(
  "Settings|48|Settings|ctrl+comma"
  "Import|14|Import from Card|ctrl+alt+shift+i"
  "Tether|14|Tether|ctrl+shift+t"
  "About Zelto|222|About Zelto|"
  "Welcome to Zelto|222|Welcome to Zelto|"
)

shown() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
is_shown() { [ -n "$(shown "$1")" ]; }
is_gone() { ! is_shown "$1"; }

focus_library() {
  journey_raise "$library"
  xdotool windowfocus --sync "$library" 2>/dev/null || true
}

# item_at SHOT TEXT: "X Y" of the words of TEXT where the shot first reads
# them in a line, each word read as it is or with more after it ("Tether"
# for "Tether…").
item_at() {
  _journey_ocr_tsv "$1" | awk -F'\t' -v text="$2" '
    BEGIN { k = split(text, want, " ") }
    NR > 1 && $12 != "" {
      line = $3 "." $4 "." $5
      if (line != last) { n = 0; last = line }
      n++; word[n] = $12; left[n] = $7; top[n] = $8; right[n] = $7 + $9; high[n] = $10
      if (n < k) next
      for (i = 1; i <= k; i++) if (index(word[n - k + i], want[i]) != 1) next
      first = n - k + 1
      printf "%d %d\n", (left[first] + right[n]) / 4, (top[first] + high[first] / 2) / 2
      exit
    }'
}

# The menu opened, read in a strip of the screen 480 pixels wide from just
# left of its title (a third of the screen: the item is found sooner).
by_menu() {  # title, menu x, item text
  local shot xy left X Y WIDTH HEIGHT SCREEN WINDOW
  focus_library
  xdotool mousemove --window "$library" "$2" 12 click 1
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the menu never settled"
  shot=$(journey_scratch).png
  eval "$(xdotool getwindowgeometry --shell "$library")"
  left=$((X + $2 > 20 ? X + $2 - 20 : 0))
  import -window root -crop "480x1000+$left+0" +repage "$shot"
  xy=$(item_at "$shot" "$3") || true
  [ -n "$xy" ] || { xdotool key Escape; journey_fail "the menu has no item '$3': $(journey_read_text "$shot")"; }
  read -r x y <<<"$xy"
  xdotool mousemove "$((x + left))" "$y" click 1
}

by_key() {  # title, shortcut
  focus_library
  xdotool key --clearmodifiers "$2"
}

opens() {  # title, how, then the opener's arguments
  local title=$1 how=$2
  shift 2
  "$@"
  journey_wait_for is_shown "$title" || journey_fail "$title did not open $how"
}

# found TITLE: true once a window of that title is shown, its id in $id.
found() { id=$(shown "$1"); [ -n "$id" ]; }

wm_close() {
  journey_wait_for found "$1" || journey_fail "$1 is not shown to be closed"
  wmctrl -i -c "$id"
  journey_wait_for is_gone "$1" || journey_fail "the window manager's close left $1 shown"
}

destroyed() {
  journey_wait_for found "$1" || journey_fail "$1 is not shown to be destroyed"
  xdotool windowclose "$id"
  journey_wait_for is_gone "$1" || journey_fail "$1 stayed shown with its native window destroyed"
}

for round in 1 2 3; do
  for entry in "${windows[@]}"; do
    IFS='|' read -r title menu item key <<<"$entry"
    opens "$title" "by its menu item (round $round)" by_menu "$title" "$menu" "$item"
    wm_close "$title"
    if [ -n "$key" ]; then
      opens "$title" "by $key after the window manager closed it (round $round)" by_key "$title" "$key"
      wm_close "$title"
    fi
    opens "$title" "by its menu item after the window manager closed it (round $round)" by_menu "$title" "$menu" "$item"
    [ "$round" = 1 ] && import -window root "$artefacts/journey-windows-$(echo "$title" | tr ' A-Z' '-a-z')-again.png"
    # Left open: the next window opens over it, and the window manager
    # closes this one with another standing over it.
  done
  for entry in "${windows[@]}"; do
    IFS='|' read -r title _ <<<"$entry"
    wm_close "$title"
  done
done

# Native windows destroyed under the program: each opens again, by its
# menu item and by its shortcut.
for entry in "${windows[@]}"; do
  IFS='|' read -r title menu item key <<<"$entry"
  opens "$title" "by its menu item" by_menu "$title" "$menu" "$item"
  destroyed "$title"
  opens "$title" "by its menu item after its native window was destroyed" by_menu "$title" "$menu" "$item"
  if [ -n "$key" ]; then
    destroyed "$title"
    opens "$title" "by $key after its native window was destroyed" by_key "$title" "$key"
  fi
  import -window root "$artefacts/journey-windows-$(echo "$title" | tr ' A-Z' '-a-z')-after-destroyed.png"
  wm_close "$title"
done
journey_stop
echo "journey passed: every window opened again by menu and shortcut after the window manager's close and after its native window was destroyed"
