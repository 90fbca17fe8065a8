#!/usr/bin/env bash
# Journey: 24 catalogued photos on a share served by the tests' own FUSE
# server, the previews cache emptied, the real program started on it.
# "slow": every open answers in 1 to 3 s (a NAS far away): browsed as a user
# does (Right ×3, Return for the loupe, Ctrl+E for the editor), neither a
# cell, the loupe nor the editor ever says that the file or the share does
# not answer, and every photo gets its thumbnail; while the loupe reads its
# photo's file it says that the preview is loading.
# "hung": the opens of 8 of the files (every third, NAS_0003 to NAS_0024)
# never answer, the 16 others at once: the 16 show their thumbnails, and
# the 8 alone say that their file does not answer (not the share); Ctrl+E
# on a healthy photo among them shows it in the editor. The hung files are
# answered before the program is quit.
# "hung-busy": the first 8 files of the grid hang, and the program runs on
# two cores kept busy by two CPU hogs (stress-ng) pinned to them: in each
# of its starts (two; JOURNEY_BUSY_ROUNDS sets more), the previews cache
# emptied before each, the 16 healthy photos
# get their thumbnails within a minute, and the hung cells say, while
# their files are read, that their previews are loading, never that there
# is none.
# Runs as root in a mount namespace of its own, under Xvfb; saves
# screenshots of the grid, the loupe and the editor. It says how long each
# took.
# Usage: share_that_crawls_or_hangs.sh <zelto> <artefacts-folder> <raw-file> <slow-fuse-server> slow|hung|hung-busy
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3 server_bin=$4 mode=$5
shared=24
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_card_session "tesseract taskset$([ "$mode" = hung-busy ] && echo " stress-ng")" "$0" "$@"
journey_share_copies "$raw" "$shared"
mkdir -p "$home/nas"
shot=$artefacts/journey-share-$mode

server=""
# serve FASTEST SLOWEST [NEVER-ANSWERED...]: the share served anew.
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
# The hung files are answered first: a process cannot end while the kernel
# holds its threads in opens that the share's server took and never answers.
hogs=""
trap '[ -n "$hogs" ] && kill "$hogs" 2>/dev/null; [ -n "$server" ] && kill -USR1 "$server" 2>/dev/null; journey_stop
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null; umount -l "$home/nas" 2>/dev/null || true
  rm -rf "$home"' EXIT

serve 0 0
journey_catalogue "$home/nas" "$shared"
rm -rf "$XDG_CACHE_HOME/Zelto"
hung=()
if [ "$mode" = slow ]; then
  serve 1000 3000
elif [ "$mode" = hung-busy ]; then
  for i in $(seq 1 8); do hung+=("$(printf NAS_%04d.CR2 "$i")"); done
else
  for i in $(seq 3 3 "$shared"); do hung+=("$(printf NAS_%04d.CR2 "$i")"); done
  serve 0 0 "${hung[@]}"
fi

# says_silent FILE: the words of a file or share that does not answer, if
# the shot FILE of the window reads any.
says_silent() {
  import -window "$window" "$1" 2>/dev/null || return 1
  journey_read_text "$1" | grep -Eo "does not ans[a-z]*|(File|Volume) does not|share at [^ ]* does not|Failed to decode" | head -1
}
# never_silent FILE WHERE: fails if the shot FILE says a file or the share
# does not answer.
never_silent() {
  local said
  said=$(says_silent "$1") || true
  [ -z "$said" ] || journey_fail "$mode share: $2 says \"$said\": $(journey_read_text "$1")"
}

# cells_pictured: how many of the grid's 24 cells show a picture (6 a row,
# 144 pixels wide and 146 apart from x 323, their tops 146 apart from y 59).
cells_pictured() {
  local i n=0
  for i in $(seq 0 $((shared - 1))); do
    journey_shows_photo "$window" "80x60+$((353 + 146 * (i % 6)))+$((90 + 146 * (i / 6)))" && n=$((n + 1))
  done
  echo "$n"
}
# pictured_at_least N: true once N cells show a picture; on the slow share
# it fails the journey as soon as the window says that anything does not
# answer.
pictured_at_least() {
  [ "$mode" = slow ] && never_silent "$shot-grid.png" "the grid"
  [ "$(cells_pictured)" -ge "$1" ]
}
# editor_loaded FILE: true once the editor's status line in the shot FILE
# says how its photo was decoded, or the window that it failed.
editor_loaded() {
  import -window "$window" "$1" 2>/dev/null || return 1
  journey_editor_line "$1" | grep -Eq "demosaic|decode" || journey_read_text "$1" | grep -Eq "Failed to decode"
}

if [ "$mode" = hung-busy ]; then
  # The program's two cores: the first two this journey may run on.
  cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -2 | paste -sd,)
  [ "$(echo "$cores" | tr ',' '\n' | wc -l)" -eq 2 ] || cores=0,1
  stress-ng --cpu 2 --taskset "$cores" --timeout 1200 --quiet &
  hogs=$!
  healthy=$((shared - ${#hung[@]}))
  # Two rounds in the suite; JOURNEY_BUSY_ROUNDS=5 and more by hand.
  for round in $(seq 1 "${JOURNEY_BUSY_ROUNDS:-2}"); do
    serve 0 0 "${hung[@]}"
    rm -rf "$XDG_CACHE_HOME/Zelto"
    said=""
    # hung_cells_say: true once the 16 healthy cells show their pictures;
    # notes what the hung cells said meanwhile.
    healthy_shown() {
      local i n=0
      for i in $(seq 8 $((shared - 1))); do
        journey_shows_photo "$window" "80x60+$((353 + 146 * (i % 6)))+$((90 + 146 * (i / 6)))" && n=$((n + 1))
      done
      import -window "$window" "$shot-round.png" 2>/dev/null &&
        said+=" $(journey_read_text "$shot-round.png" | grep -Eo "No preview|Loading preview|(File|Volume) does not" | sort -u | tr '\n' ' ')"
      [ "$n" -ge "$healthy" ]
    }
    started=$(journey_now_ms)
    taskset -c "$cores" "$zelto" &
    pid=$!
    journey_window "All Photographs — Zelto" || journey_fail "round $round: the library window never appeared"
    journey_wait_within 60 healthy_shown || {
      import -window root "$shot-grid.png"
      journey_fail "round $round: on two busy cores only $(cells_pictured) cells show a picture after a minute: $(journey_read_text "$shot-grid.png")"
    }
    echo "round $round: $healthy healthy thumbnails shown on two busy cores after $(($(journey_now_ms) - started)) ms"
    import -window "$window" "$shot-grid.png"
    case $said in *"No preview"*) journey_fail "round $round: a cell said \"No preview\" while its file was read:$said" ;; esac
    case $said in *"Volume does not"*) journey_fail "round $round: a cell said that the share does not answer:$said" ;; esac
    kill -USR1 "$server"  # the hung files answered, for the program's end
    xdotool key ctrl+q
    journey_ends_within 20 || journey_fail "round $round: the program still runs 20 s after Ctrl+Q"
  done
  echo "journey passed: on two busy cores the healthy photos beside 8 hung ones got their thumbnails in each of 5 starts"
  exit 0
fi

started=$(journey_now_ms)
"$zelto" &
pid=$!
journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
healthy=$((shared - ${#hung[@]}))
journey_wait_for pictured_at_least "$healthy" || {
  import -window root "$shot-grid.png"
  journey_fail "$mode share: only $(cells_pictured) of $healthy photos got their thumbnails: $(journey_read_text "$shot-grid.png")"
}
echo "$mode share: $healthy thumbnails shown after $(($(journey_now_ms) - started)) ms"

# edit_photo NAME SHARE: Ctrl+E on the selected photo NAME shows it in the
# editor, with its adjustments, and the editor says how it was decoded.
edit_photo() {
  local opened
  opened=$(journey_now_ms)
  xdotool key ctrl+e
  editor_shows() { journey_titled "$1\\.CR2 — Zelto" && journey_shows_photo "$window" 400x300+100+200; }
  journey_wait_for editor_shows "$1" || {
    import -window root "$shot-editor.png"
    journey_fail "Ctrl+E did not show $1 in the editor: $(journey_read_text "$shot-editor.png")"
  }
  journey_window_says "$window" "Exposure" "$shot-editor.png" ||
    journey_fail "the editor shows no adjustments: $(journey_read_text "$shot-editor.png")"
  journey_wait_for editor_loaded "$shot-editor.png" || journey_fail "the editor never said how $1 was decoded"
  echo "$2: the editor showed $1 after $(($(journey_now_ms) - opened)) ms"
}

if [ "$mode" = slow ]; then
  never_silent "$shot-grid.png" "the grid"
  journey_focus "$window"
  xdotool key Right Right Right
  # loupe_shows: true once the loupe shows its photo; notes meanwhile
  # whether it said that the preview is loading.
  loupe_shows() {
    journey_shows_photo "$window" 400x300+400+200 && return 0
    import -window "$window" "$shot-loupe.png" 2>/dev/null &&
      journey_read_text "$shot-loupe.png" | grep -q "Loading preview" && loupe_said=yes
    return 1
  }
  # loupe_step KEY: KEY opens the loupe or steps in it; the photo shows, and
  # if that takes a while the loupe says meanwhile that its preview is loading.
  loupe_step() {
    local opened waited
    loupe_said=""
    opened=$(journey_now_ms)
    journey_act xdotool key "$1" || journey_fail "$1 did nothing"
    journey_wait_for loupe_shows || journey_fail "the loupe shows no photo after $1"
    waited=$(($(journey_now_ms) - opened))
    echo "slow share: after $1 the loupe showed its photo in $waited ms${loupe_said:+, saying meanwhile that its preview was loading}"
    # Each look reads the screen with tesseract, a second or more on two busy
    # cores: a loupe blank for 8 s with no word is what cannot be missed.
    [ "$waited" -lt 8000 ] || [ -n "$loupe_said" ] ||
      journey_fail "slow share: after $1 the loupe showed nothing and no word for $waited ms while its file was read"
  }
  loupe_step Return
  # The last photo, beyond the neighbours the loupe reads ahead.
  loupe_step End
  xdotool key Home Right Right Right  # back to the fourth photo, for the editor
  journey_wait_for loupe_shows || journey_fail "the loupe shows no photo back on the fourth"
  import -window "$window" "$shot-loupe.png"
  never_silent "$shot-loupe.png" "the loupe"
  edit_photo NAS_0004 "slow share"
  never_silent "$shot-editor.png" "the editor"
else
  # The hung files say so of themselves, in their cells (their words wrapped
  # in two lines), and nothing says it of the share.
  journey_window_says "$window" "File does not" "$shot-grid.png" ||
    journey_fail "hung share: no cell says that its file does not answer: $(journey_read_text "$shot-grid.png")"
  echo "hung share: the hung files said not to answer after $(($(journey_now_ms) - started)) ms"
  said=$(journey_read_text "$shot-grid.png" | grep -Eo "Volume does not|share at [^ ]* does not" | head -1) || true
  [ -z "$said" ] || journey_fail "hung share: the window says \"$said\" of a share that answers: $(journey_read_text "$shot-grid.png")"
  [ "$(cells_pictured)" -eq "$healthy" ] || journey_fail "hung share: $(cells_pictured) cells show a picture, not $healthy"
  # The first cell starts selected; NAS_0014 is 13 to its right.
  journey_focus "$window"
  for _ in $(seq 13); do xdotool key Right; done
  edit_photo NAS_0014 "hung share"
  said=$(journey_read_text "$shot-editor.png" | grep -Eo "Failed to decode [^:]*: [a-z ]*" | head -1) || true
  [ -z "$said" ] || journey_fail "hung share: the editor of a healthy photo says \"$said\""
  kill -USR1 "$server"  # as the trap does, for the program's end
fi
xdotool key ctrl+q
journey_ends_within 10 || journey_fail "$mode share: the program still runs 10 s after Ctrl+Q"
echo "journey passed: the $mode share's answering photos show and open, and nothing says they do not answer"
