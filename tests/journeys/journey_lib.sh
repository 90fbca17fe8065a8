# tests/journeys/journey_lib.sh: what the journeys share (sourced).
#
#   journey_home [first-run]  a fresh HOME with every XDG folder inside it,
#                             removed when the script ends; sets $home. It is
#                             a returning user's (the welcome tour was done)
#                             unless "first-run" is given. The program reads
#                             the private mount table of journey_mounts
#   journey_mounts FILE       writes FILE, the machine's mount table without
#                             what the program would take for a card or a
#                             share, and has the program read it
#                             (ZELTO_MOUNT_TABLE): a card or share mounted on
#                             the machine running a journey never shows in it
#   journey_hide_volumes      in a mount namespace of the journey's own (root):
#                             unmounts there what journey_mounts leaves out,
#                             and has the program read the kernel's table
#   journey_defaults MEMBERS  the user defaults file: the JSON object members
#                             given, as a returning user's (tour done)
#   journey_photo_count       photos in the active catalog (0 before it exists)
#   journey_at_least N        true once the active catalog holds N photos
#   journey_card RAW N        $home/card with N copies of RAW, each with a
#                             different trailing byte (no duplicates), and
#                             their checksums in $home/sums
#   journey_card_unchanged    fails unless the card's files still have the
#                             checksums of $home/sums
#   journey_share_copies RAW N  $home/nas-real, the folder a share serves,
#                             with N copies of RAW (NAS_0001.CR2 …), each
#                             with a different trailing text
#   journey_bindfs SOURCE MOUNT WHAT  MOUNT served from SOURCE by bindfs,
#                             whose server is $server (WHAT names it in a
#                             failure); its cleanup (the server continued
#                             first) is trapped
#   journey_stop_server PATH  stops $server and waits until each of its
#                             threads is; fails unless a look at PATH then
#                             gets no answer
#   journey_catalogue FOLDER N  $zelto started on FOLDER until N photos are
#                             catalogued, then ended
#   journey_library_starts SHOT MESSAGE  $zelto started on its catalog (its
#                             pid in $pid), its library window's first cell
#                             showing a photo within 45 s; else the screen
#                             is kept in SHOT and the journey fails with
#                             MESSAGE (journey_share_fail)
#   journey_card_session "CMD..." SCRIPT ARGS...
#                             starts a card journey: skipped (77) without
#                             root, losetup, xdotool or one of CMD; SCRIPT
#                             run again in a mount namespace of its own under
#                             Xvfb, with a fresh HOME and the machine's cards
#                             and shares unmounted there
#   journey_card_volume SIZE  (root, in a mount namespace of its own) a
#                             card: an ext4 volume of SIZE on a loop device
#                             ($dev), mounted at $stage to be filled; its
#                             cleanup is trapped
#   journey_card_ready        unmounts $stage, flags $dev removable the way a
#                             card reader's is and puts a private tmpfs over
#                             /media, where journey_card_insert NAME mounts
#                             the card as /media/root/NAME
#   journey_card_scanned ZELTO NAME  starts the program (its pid in $pid),
#                             inserts the card as NAME once the library
#                             window is drawn, and waits until the import
#                             window it opens ($wid, its WIDTH and HEIGHT)
#                             has scanned it
#   journey_nas_share NAME    (root, in a mount namespace of its own) a
#                             share at /media/root/NAME, over a private
#                             tmpfs on /media: $home/nas-real served by
#                             bindfs over a second bindfs, the NAS, whose
#                             server is $far. Once that is stopped (kill
#                             -STOP "$far"), every look at the share is
#                             taken by its own server ($near) and then waits
#                             without end, and a thread that looks cannot be
#                             interrupted (as with sshfs when the network is
#                             gone). Its cleanup (the NAS continued first) is
#                             trapped
#   journey_share_fail MESSAGE  journey_fail once the NAS ($far) or the
#                             bindfs share ($server) goes on (a program held
#                             by the share cannot end before)
#   journey_share_stopped     true while every thread of the NAS is stopped (a look of the
#                             journey's own would take the share server's one
#                             thread, and the program's looks would wait
#                             where a signal still reaches them)
#   journey_stopped PID       true once every thread of the process is
#                             stopped (kill -STOP reaches each thread when it
#                             next runs, late on a busy machine): a FUSE
#                             server stopped so takes no request any more,
#                             and a look at its mount waits where a signal
#                             still ends it
#   journey_start_on ZELTO N  starts the program on $home/card (its pid in $pid)
#                             and waits until N photos are catalogued
#   journey_wait_for CMD...   runs CMD every 0.2 s (a slow CMD less often)
#                             until it succeeds, for at most
#                             $JOURNEY_WAIT_LIMIT seconds (false when it
#                             never did, or when the program ended)
#   journey_wait_within S CMD... the same for at most S seconds: for a step
#                             that is tried again when it did not take
#   journey_window NAME       waits until a window whose name matches NAME is
#                             mapped; its id in $window
#   journey_shows_photo WID GEOMETRY  true when the part GEOMETRY (WxH+X+Y,
#                             relative to the window) of window WID shows a
#                             photo (many colours), not a blank or a plain
#                             placeholder
#   journey_deviation FILE WxH+X+Y  the standard deviation of the
#                             brightness of that part of the image FILE, in
#                             levels of 0 to 255 (about 0 for a plain tile)
#   journey_pictured WID GEOMETRY  true when that part of window WID is no
#                             plain tile: its brightness deviates by more
#                             than 8 levels, as in a photo
#   journey_screen_shot FILE [WxH+X+Y]  the whole screen, or that part of
#                             it, as a PPM file FILE (for journey_screen_moved)
#   journey_colours FILE      the distinct colours of the image FILE
#   journey_colours_in WID GEOMETRY OP N  true when that part of window WID
#                             has OP (-gt, -le, … of test) N distinct colours
#   journey_no_job_row WID    true when the sidebar's foot in window WID is
#                             its plain background: no job row stands there
#   journey_drawn WID         true once window WID shows more than a plain
#                             ground (its first frame is drawn)
#   journey_titled PATTERN    true while a window's title matches the extended
#                             regular expression PATTERN whole
#   journey_changed_pixels [OPTIONS] A B  the pixels that differ between the
#                             images A and B (compare OPTIONS such as -crop)
#   journey_changed_box A B   the box (WxH+X+Y) around what differs between
#                             the images A and B: a menu that opened, as drawn
#   journey_differ A B        true when the images A and B differ in more than
#                             20000 pixels (a new screen, not a hover)
#   journey_act CMD...        runs CMD (keys or clicks), then waits until the
#                             screen has changed and stays still: the
#                             program has answered it
#   journey_grid_ready        waits for the library window (in $window) and
#                             the first cell of its grid showing a photo
#   journey_pick_photo N      clicks cell N of the first grid row of the
#                             library window ($window) once it shows a photo,
#                             and waits until the cell's top edge has changed
#                             (the selection frame is drawn there): the window
#                             has the focus and the grid has taken the click
#   journey_region_changed WID GEOMETRY IMAGE [PIXELS]  true when that part
#                             of window WID differs from IMAGE (a shot of it)
#                             in more than PIXELS pixels (half of them unless
#                             given)
#   journey_still WID GEOMETRY  true when that part of the window stays the
#                             same over half a second, but for a caret or a
#                             spinner (an animation ended)
#   journey_library_shown COUNT [DEFAULTS]  a home (its user defaults the
#                             JSON members DEFAULTS when given), a card of
#                             COUNT copies of $raw, and $zelto started on it
#                             with its grid showing a photo in $window;
#                             skipped without a display, xdotool or
#                             ImageMagick
#   journey_library_on COUNT  the same, the window settled; $catalog is its
#                             catalog file
#   journey_focus WID         gives window WID the keyboard's focus
#   journey_editor_on FILE    E, then waits until the editor shows FILE (the
#                             photo under the cursor) and stands still
#   journey_open_editor [MESSAGE]  D, pressed again until the window takes
#                             it, opens the photo under the cursor in the
#                             editor (else the journey fails, with MESSAGE
#                             when given)
#   journey_detail_group NAME one photo on a fresh home, opened in the editor
#                             of the Adjust workspace (its screenshots named
#                             NAME, see journey_edit_screens) and its panel
#                             scrolled down to the Detail group
#   journey_masks_editor NAME for a journey started on one photo in the
#                             Masks workspace, its grid ready: the helpers of
#                             journey_edit_screens NAME, and step ARGS
#                             (journey_act, else the journey fails), settled
#                             (waits until the window stands still), file
#                             STEP (the path of screenshot STEP), panel STEP
#                             (the panel beside the photo in that screenshot
#                             cut out to FILE-panel.png), panel_reads STEP
#                             (its text), panel_text_at STEP TEXT ("X Y" of
#                             TEXT in the window), panel_top (the panel
#                             scrolled to its top) and colour_range_layer
#                             STEP (a first Color Range layer of the bricks'
#                             colour); then D opens the photo in the editor,
#                             rendered and settled
#   journey_running PID       true while the process runs (one that ended and
#                             was not yet waited for does not)
#   journey_ended PID         true once the process has ended, waited for or not
#   journey_ends_within S     true once the program ($pid) has ended, looked
#                             at ten times a second for at most S seconds;
#                             it is then waited for, unless the kernel still
#                             holds its last thread for a share that does
#                             not answer
#   journey_now_ms            the time, in milliseconds
#   journey_quit_state WID    for a journey whose program still runs after
#                             Ctrl+Q: whether its window WID is gone (the
#                             program waits in its end), shows the quit
#                             question (it waits for the work the question
#                             names), or shows none (the key never reached it)
#   journey_asks_to_quit WID FILE  true when the middle of window WID, where
#                             the quit question opens, reads its title; the
#                             shot of it is left in FILE (its text:
#                             journey_read_text FILE)
#   journey_window_says WID PATTERN FILE  waits until a shot of window WID
#                             (kept in FILE) reads PATTERN
#   journey_window_stops_saying WID PATTERN FILE  waits until it reads no
#                             more of PATTERN
#   journey_foot_says FILE PATTERN [WxH+X+Y]  shots of the screen's foot
#                             (or of that part of it), where the notices
#                             are, as FILE-1.ppm, FILE-2.ppm …, taken
#                             three times a second for 60 s at most (on a
#                             busy machine a notice may come late, and a
#                             passing one lasts 9 s) while they are read,
#                             until one's text holds PATTERN; the matching
#                             shot is left as FILE.png. True at once without
#                             tesseract
#   journey_edit_screens NAME for a journey on one photo in Edit: $catalog, and
#                             recipe PATH (the photo's recipe at a JSON path),
#                             holds PATH, recipe_until PATH, shot STEP
#                             (screenshot journey-NAME-STEP.png), share STEP
#                             COLOUR [AREA] (the share, 0 to 1, of AREA, the
#                             photo unless given, within $FUZZ of COLOUR),
#                             seen STEP COLOUR CONDITION [AREA] (screenshots
#                             for up to $TRIES half seconds until the awk
#                             CONDITION on s, the share, holds) and shot_until
#                             (seen, or the journey fails)
#   journey_editor_line FILE  the editor's status line read off FILE, a
#                             shot of its 1200 × 800 window
#   journey_texts_at FILE TEXT...  "X Y" of each TEXT, one line each, from
#                             one reading of the screenshot FILE
#   journey_line_says STEP PATTERN  the journey's `shot STEP` once a second
#                             until its `line STEP` reads PATTERN (or fails)
#   journey_stop              ends the program started on the card and waits
#                             for it (nothing when it has ended), at most
#                             $JOURNEY_WAIT_LIMIT seconds: then it says so,
#                             naming where its threads wait, and kills it
#                             (nothing when $pid now names a process the
#                             journey did not start)
#   journey_fail MESSAGE      journey_stop, then prints MESSAGE and fails
#   journey_needs_xdotool     without a display or xdotool: journey_stop and
#                             end the journey as skipped
#   journey_needs_tesseract   without tesseract: ends the journey as skipped
#                             (code 77), before it starts anything
#   journey_openbox           without a display, ImageMagick or openbox: ends
#                             the journey as skipped; else starts openbox
#                             (its pid in $wm), ended with the journey, whose
#                             home ($home, made before) goes too
#
#   journey_under_xvfb "$0" "$@"  re-runs the journey under an X server of
#                             its own, when there is Xvfb and no display was
#                             given to it (ZELTO_JOURNEY_DISPLAY unset), and
#                             ends with the journey's status; the server
#                             picks a free display itself, so journeys run
#                             side by side never take the same one
#
# A journey sources this file, then calls journey_under_xvfb first:
#   . "$(dirname "$0")/journey_lib.sh"
#   journey_under_xvfb "$0" "$@"

# The longest a journey waits for one thing it expects, in seconds. Every
# wait ends as soon as the thing holds; the limit is sized for a two-core
# machine busy with other work.
JOURNEY_WAIT_LIMIT=${JOURNEY_WAIT_LIMIT:-90}
# Pixels that may change on a screen at rest (a blinking caret, a spinner).
JOURNEY_FLICKER=500

# A journey takes many screenshots while other journeys run beside it, so
# the tools it runs again and again spend as little CPU as they can:
# import writes its PNG shots with zlib's fastest level (quality 11: level
# 1, the Sub filter; the pixels are the same, the shot costs a quarter), and
# tesseract reads with one thread (its worker threads spin while they wait,
# which costs four times the CPU on a strip of text and reads no better).
# (Defined only where the tools are, so that a journey's own look for them
# still finds them missing.)
if command -v import >/dev/null; then import() { command import -quality 11 -define png:exclude-chunk=date,time "$@"; }; fi
if command -v tesseract >/dev/null; then tesseract() { OMP_THREAD_LIMIT=1 command tesseract "$@"; }; fi
# The shots the waits poll for are taken, counted and compared by
# zelto_journey_screen (journey_screen.cpp), which CTest names in
# ZELTO_JOURNEY_SCREEN, in a fraction of ImageMagick's time; without it
# (a journey run by hand) ImageMagick does it.
JOURNEY_SCREEN=${ZELTO_JOURNEY_SCREEN:-}
[ -x "$JOURNEY_SCREEN" ] || JOURNEY_SCREEN=""

journey_under_xvfb() {
  if [ -n "${ZELTO_JOURNEY_DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then return 0; fi
  local dir number status=0
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  # Xvfb binds the first free display from 0 on and writes its number when
  # it takes connections: no search of ours can race another journey's.
  # -noreset: a journey that ends the program and starts it again (a
  # relaunch, a second instance) leaves the server with no client for a
  # moment, and a server that resets then can refuse the next one.
  # -ardelay: a key repeats only once held for 65 s (the longest delay the
  # keyboard takes); on a busy machine xdotool's release of a typed key can
  # come later than the usual 660 ms, and the key was repeated ("Ridge"
  # typed as "Ridggge").
  # JOURNEY_XVFB_SCREEN (set before sourcing): another screen size, WxHxDEPTH.
  Xvfb -displayfd 3 -screen 0 "${JOURNEY_XVFB_SCREEN:-1600x1000x24}" -nolisten tcp -noreset -ardelay 65535 3>"$dir/display" 2>"$dir/log" &
  local server=$!
  read -r -t "$JOURNEY_WAIT_LIMIT" number <"$dir/display" || true
  if [ -z "$number" ]; then
    echo "the X server did not start: $(cat "$dir/log")"
    kill "$server" 2>/dev/null || true
    rm -rf "$dir"
    exit 1
  fi
  DISPLAY=":$number" ZELTO_JOURNEY_DISPLAY=xvfb "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    kill -0 "$server" 2>/dev/null || echo "the X server of display :$number had ended"
    [ -s "$dir/log" ] && { echo "the X server's log:"; tail -n 20 "$dir/log"; }
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
  exit "$status"
}

journey_home() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  # The GL driver's cache of compiled shaders stays the user's: the program
  # never reads it, and in a fresh cache folder llvmpipe would compile every
  # shader of the program again in each journey.
  export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mesa_shader_cache}
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_STATE_HOME=$home/state ZELTO_SMOKE=1
  journey_mounts "$home/mountinfo"
  if [ "${1:-}" != first-run ]; then journey_defaults ""; fi
  # JOURNEY_MOTION=less: the desktop asks for less motion, as a journey that
  # compares screenshots frame by frame needs (no view fades in or grows).
  if [ "${JOURNEY_MOTION:-}" = less ]; then
    mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
    printf '[Settings]\ngtk-enable-animations=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  fi
  if [ -n "${ZELTO_JOURNEY_DISPLAY:-}" ]; then unset QT_QPA_PLATFORM; else export QT_QPA_PLATFORM=offscreen; fi
}

# True when mountinfo line $1 is one the program would take for a card or a
# share: a mount under /media, /run/media or /mnt, a network file system, or
# one on a removable device (its flag, or its disk's, set, or on a USB or MMC
# bus).
journey_volume_line() {
  local device point fstype real
  read -r _ _ device _ point _ <<<"$1"
  fstype=${1#* - }
  fstype=${fstype%% *}
  case $point in /media/* | /run/media/* | /mnt/*) return 0 ;; esac
  case $fstype in nfs* | cifs | smb* | ncpfs | afs | ceph | glusterfs | fuse.* | davfs) return 0 ;; esac
  [ "${device%%:*}" = 0 ] && return 1
  real=$(readlink -f "/sys/dev/block/$device" 2>/dev/null) || return 1
  case $real in */usb* | */mmc*) return 0 ;; esac
  grep -qs '^1' "$real/removable" "$(dirname "$real")/removable"
}

journey_mounts() {
  local line
  : >"$1"
  while IFS= read -r line; do
    journey_volume_line "$line" || printf '%s\n' "$line" >>"$1"
  done </proc/self/mountinfo
  export ZELTO_MOUNT_TABLE=$1
}

journey_hide_volumes() {
  local line points=()
  while IFS= read -r line; do
    journey_volume_line "$line" || continue
    read -r _ _ _ _ line _ <<<"$line"
    points+=("$(printf '%b' "$line")")
  done </proc/self/mountinfo
  # Deepest first: a mount below another goes before it.
  printf '%s\n' "${points[@]}" | sort -r | while IFS= read -r line; do
    [ -n "$line" ] && umount -l "$line" 2>/dev/null || true
  done
  unset ZELTO_MOUNT_TABLE
}

journey_defaults() {
  mkdir -p "$XDG_CONFIG_HOME/Zelto"
  printf '{%s"onboarding.completed.v1": true}\n' "${1:+$1, }" > "$XDG_CONFIG_HOME/Zelto/defaults.json"
}

# journey_exports_home: exports go to the folder $home/exports, made here.
journey_exports_home() {
  journey_defaults "\"exportDestination\": \"$home/exports\""
  mkdir -p "$home/exports"
}

# journey_simulated_camera <simulated-camera>: starts the simulated Wi-Fi
# camera as the coprocess camera (commands to ${camera[1]}, answers from
# ${camera[0]}), listening on 127.0.0.1:$port, and writes user defaults that
# hold it as a camera added by address and selected, with a session
# "Journey": the tether window connects it by itself once it is shown.
journey_simulated_camera() {
  coproc camera { "$1"; }
  read -r port <&"${camera[0]}"
  [ -n "$port" ] || { echo "the simulated camera did not start"; exit 1; }
  journey_defaults "$(cat <<JSON
"tether.wireless.cameras.v1": [{"host": "127.0.0.1", "port": $port, "name": "Simulated Z"}],
 "tether.prefs.v1": {"sessionName": "Journey", "template": "{session}_{counter:4}", "pairPolicy": "both",
                     "captureDelay": 0, "intervalCount": 10, "intervalSeconds": 5, "applyPreset": false,
                     "cameraID": "ptpip:127.0.0.1:$port"}
JSON
)"
}

journey_photo_count() {
  local catalog
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite 2>/dev/null | head -1)
  [ -n "$catalog" ] && sqlite3 "file:$catalog?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || echo 0
}

journey_card() {
  _journey_copies "$1" "$2" "$home/card" IMG_%04d.CR2 %04d
  (cd "$home/card" && sha256sum ./*.CR2 > "$home/sums")
}

journey_card_unchanged() {
  (cd "$home/card" && sha256sum -c --quiet "$home/sums") || journey_fail "an original was changed"
}

journey_share_copies() {
  _journey_copies "$1" "$2" "$home/nas-real" NAS_%04d.CR2 nas%04d
}

# _journey_copies RAW N FOLDER NAME TAIL: N copies of RAW in FOLDER, copy i
# named by the printf format NAME and ending in the text TAIL of i.
_journey_copies() {
  local raw=$1 copies=$2 folder=$3 i name
  mkdir -p "$folder"
  for i in $(seq 1 "$copies"); do
    # shellcheck disable=SC2059
    name=$(printf "$4" "$i")
    cp "$raw" "$folder/$name"
    # shellcheck disable=SC2059
    printf "$5" "$i" >> "$folder/$name"
  done
}

journey_card_session() {
  local needs="losetup xdotool $1" command
  shift
  for command in $needs; do
    if [ "$(id -u)" != 0 ] || ! command -v "$command" >/dev/null; then
      echo "skipped: needs root and $needs"; exit 77
    fi
  done
  if [ -z "${ZELTO_JOURNEY_NS:-}" ]; then
    exec unshare -m --propagation private env ZELTO_JOURNEY_NS=1 "$@"
  fi
  journey_under_xvfb "$@"
  journey_home
  # In this namespace the cards and shares of the machine are unmounted, and
  # the program reads the kernel's table: it sees the card mounted later.
  journey_hide_volumes
  [ -n "${DISPLAY:-}" ] || { echo "skipped: no display"; exit 77; }
}

journey_card_volume() {
  local img=$home/card.img
  truncate -s "$1" "$img"
  mkfs.ext4 -q -F "$img"
  dev=$(losetup -f --show "$img")
  trap 'umount -q /media/root/* 2>/dev/null || true; losetup -d "$dev" 2>/dev/null || true; rm -rf "$home"' EXIT
  stage=$home/stage
  mkdir -p "$stage"
  mount "$dev" "$stage"
}

journey_card_ready() {
  local majmin
  umount "$stage"
  majmin=$(lsblk -no MAJ:MIN "$dev" | tr -d ' ')
  echo 1 > "$home/removable"
  mount --bind "$home/removable" "/sys/dev/block/$majmin/removable"
  mount -t tmpfs tmpfs /media
}

journey_card_insert() {
  mkdir -p "/media/root/$1"
  mount "$dev" "/media/root/$1"
}

journey_card_scanned() {
  "$1" &
  pid=$!
  # The card monitor starts when the library window is shown, before its
  # first frame: a card is "inserted" once that frame is drawn (a card
  # mounted before the monitor starts is listed, never offered).
  journey_window 'Zelto' || journey_fail "the library window never appeared"
  journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
  journey_card_opens_import "$2"
}

# The card named $1 goes in: the import window opens (`wid`, its size in
# WIDTH and HEIGHT) and its scan ends on the ready screen, its thumbnails
# drawn and the window still.
journey_card_opens_import() {
  journey_card_insert "$1"
  journey_window '^Import$' || journey_fail "the inserted card did not open the import window"
  wid=$window
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  journey_raise "$wid"
  journey_wait_for journey_card_scan_ended || journey_fail "the scan of the card never ended"
  # On a busy machine the library window, still starting, may be stacked
  # over the import window by now: the import window is read in front.
  journey_raise "$wid"
  journey_wait_for journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0" || true
}

# The processes of the program $zelto that run with this journey's HOME
# (a relaunched program is not the journey's child), one pid a line. The
# shell's own -ef test tells a process of the program (its executable the
# same file) without starting a readlink for every process of the machine
# at each look of a wait that polls this.
journey_programs_of_home() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p/exe" -ef "$zelto" ] && grep -qzx "HOME=$home" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
  done
  return 0
}

journey_no_program_of_home() { [ -z "$(journey_programs_of_home)" ]; }

journey_nas_share() {
  share=$1
  mount -t tmpfs tmpfs /media
  mkdir -p "$home/nas-real" "$home/nas-far" "/media/root/$share"
  bindfs -f "$home/nas-real" "$home/nas-far" &
  far=$!
  journey_wait_for mountpoint -q "$home/nas-far" || journey_fail "bindfs did not mount the NAS"
  bindfs -f "$home/nas-far" "/media/root/$share" &
  near=$!
  trap 'kill -CONT "$far" 2>/dev/null || true; journey_stop; umount -l "/media/root/$share" 2>/dev/null || true
    umount -l "$home/nas-far" 2>/dev/null || true; kill "$near" "$far" 2>/dev/null || true; rm -rf "$home"' EXIT
  journey_wait_for mountpoint -q "/media/root/$share" || journey_fail "bindfs did not mount the share"
}

journey_share_fail() {
  local server_pid
  for server_pid in ${far:-} ${server:-}; do kill -CONT "$server_pid" 2>/dev/null || true; done
  journey_fail "$1"
}

journey_bindfs() {
  served=$2
  mkdir -p "$1" "$2"
  bindfs -f "$1" "$2" &
  server=$!
  trap 'kill -CONT "$server" 2>/dev/null || true; journey_stop; umount -l "$served" 2>/dev/null || true
    kill "$server" 2>/dev/null || true; rm -rf "$home"' EXIT
  journey_wait_for mountpoint -q "$2" || journey_fail "bindfs did not mount $3"
}

# Each thread of the server stops when it next runs: one that runs late
# would still take a look at the share and leave it unanswered, a wait no
# signal ends (the look here, or a look of the program that then could not
# end). The share is looked at once none can take it.
journey_stop_server() {
  kill -STOP "$server"
  pid="" journey_wait_for journey_stopped "$server" ||
    journey_share_fail "the share's server did not stop: $(cut -d')' -f2 /proc/"$server"/task/*/stat 2>/dev/null | cut -c2 | tr -d '\n')"
  ! timeout 1 stat "$1" >/dev/null 2>&1 || journey_share_fail "the stopped share still answers"
}

journey_catalogue() {
  "$zelto" "$1" &
  pid=$!
  journey_wait_for journey_at_least "$2" || journey_fail "only $(journey_photo_count) of $2 photos were catalogued"
  journey_stop
}

journey_library_starts() {
  "$zelto" &
  pid=$!
  journey_window "All Photographs — Zelto" || journey_share_fail "the library window never appeared"
  journey_wait_within 45 journey_shows_photo "$window" 80x60+350+80 || {
    import -window root "$1"
    journey_share_fail "$2"
  }
}

journey_share_stopped() {
  journey_stopped "$far"
}

journey_stopped() {
  local task state
  [ -d "/proc/$1/task" ] || return 1
  for task in /proc/"$1"/task/*; do
    state=$(cut -d')' -f2 "$task/stat" 2>/dev/null) || return 1
    [[ $state == " T "* ]] || return 1
  done
}

# journey_raise WINDOW: brings the window to the front (a shot of a window
# is what the screen shows where it lies).
journey_raise() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowraise "$1" 2>/dev/null || true
}

journey_card_scan_ended() {
  journey_shows_photo "$wid" "${WIDTH}x${HEIGHT}+0+0" && journey_still "$wid" "${WIDTH}x${HEIGHT}+0+0"
}

# Between two checks a wait pauses 0.2 s, or as long as the check took when
# that was longer (a second at most, never past the limit): a check that
# reads a screenshot's text keeps a core busy for most of a second, and
# journeys run side by side on a two-core machine would otherwise spend on
# their looks the CPU of the programs they wait for. Times in microseconds.
journey_wait_within() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000)) began now pause
  shift
  until began=${EPOCHREALTIME/./} && "$@"; do
    now=${EPOCHREALTIME/./}
    [ "$now" -lt "$deadline" ] || return 1
    if [ -n "${pid:-}" ]; then kill -0 "$pid" 2>/dev/null || return 1; fi
    pause=$((now - began))
    [ "$pause" -ge 200000 ] || pause=200000
    [ "$pause" -le 1000000 ] || pause=1000000
    [ "$((now + pause))" -le "$deadline" ] || pause=$((deadline - now))
    sleep "$((pause / 1000000)).$(printf %06d $((pause % 1000000)))"
  done
}

journey_wait_for() {
  journey_wait_within "$JOURNEY_WAIT_LIMIT" "$@"
}

# journey_query SQL: the answer of the home's catalog, opened read-only
# (empty while there is none).
journey_query() {
  local catalog
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite 2>/dev/null | head -1)
  [ -n "$catalog" ] && sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true
}

# journey_photos_in_the_file_alone: the photos that a copy of the home's
# catalog file alone holds (without its -wal and -shm files, as a user
# copies "the catalog" by hand), or sqlite3's words for why it holds none.
journey_photos_in_the_file_alone() {
  local catalog alone
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite 2>/dev/null | head -1)
  [ -n "$catalog" ] || { echo "no catalog.sqlite under $XDG_DATA_HOME/Zelto"; return 0; }
  alone=$(mktemp -d --tmpdir="${home:-${TMPDIR:-/tmp}}")
  cp "$catalog" "$alone/catalog.sqlite"
  sqlite3 "$alone/catalog.sqlite" "SELECT count(*) FROM image" 2>&1 || true
  rm -rf "$alone"
}

# journey_file_alone_holds N MOMENT: once the program has ended (MOMENT
# names how), a copy of the catalog file alone holds its N photos and the
# catalog's write-ahead log is empty; fails otherwise.
journey_file_alone_holds() {
  local seen log
  seen=$(journey_photos_in_the_file_alone)
  [ "$seen" = "$1" ] || journey_fail "$2: a copy of catalog.sqlite alone holds \"$seen\", not $1 photos"
  log=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite-wal 2>/dev/null | head -1)
  [ -z "$log" ] || [ ! -s "$log" ] || journey_fail "$2: the catalog's write-ahead log still holds $(stat -c %s "$log") bytes"
  echo "$2: a copy of catalog.sqlite alone holds the photos ($1), and the log is empty"
}

# journey_edit_once MESSAGE KEYS... -- CONDITION...: presses KEYS (an edit:
# Magic, a paste) until CONDITION holds, failing with MESSAGE after three
# presses. Each press is an edit of its own, so it is pressed again only
# after 30 s without its result (on a busy machine the editor may still be
# reading the photo's saved edits, and refuses it in words), never while one
# may still be on its way to the catalog: one undo then takes all of it back.
journey_edit_once() {
  local message=$1 keys=()
  shift
  while [ "$1" != "--" ]; do keys+=("$1"); shift; done
  shift
  for _ in 1 2 3; do
    xdotool key "${keys[@]}"
    journey_wait_within 30 "$@" && return 0
  done
  journey_fail "$message"
}

# journey_stored_exposure FILE: the exposure the catalog stores for the photo
# named FILE (0 while it has no edit; empty while there is no catalog).
journey_stored_exposure() {
  journey_query "SELECT ifnull(json_extract(v.recipeJSON, '$.exposure'), 0) FROM version v JOIN image i ON i.id = v.imageID
                 WHERE i.fileName = '$1' ORDER BY v.id LIMIT 1"
}

journey_at_least() {
  [ "$(journey_photo_count)" -ge "$1" ]
}

journey_start_on() {
  local zelto=$1 wanted=$2 count
  "$zelto" "$home/card" &
  pid=$!
  journey_wait_for journey_at_least "$wanted" && return 0
  kill -0 "$pid" 2>/dev/null || { echo "zelto ended early"; exit 1; }
  count=$(journey_photo_count)
  journey_stop
  echo "only $count of $wanted photos were catalogued"
  exit 1
}

journey_mapped() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$window" ]
}

# The start's window of a folder or file that does not answer (window
# $window, titled by the pattern $alert_title) says so within 20 s, and
# offers Try Again and Quit: $1 is the shot's path without ".png", $2 the
# moment's name, $3 what does not answer. A miss goes to the journey's own
# `fail` with what the window read ($text).
journey_start_window_says_silent() {
  text=""
  journey_raise "$window"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  journey_wait_within 20 _journey_start_window_reads_silent "$1.png" ||
    fail "$2: the window does not say that $3 does not answer: $text"
  echo "the window reads: $text"
  echo "$text" | grep -qi "again" || fail "$2: the window offers no Try Again: $text"
  echo "$text" | grep -qi "quit" || fail "$2: the window offers no Quit: $text"
}

_journey_start_window_reads_silent() {
  journey_mapped "$alert_title" || return 1
  import -window "$window" "$1" 2>/dev/null || return 1
  text=$(journey_read_text "$1")
  echo "$text" | grep -q "does not answer"
}

journey_window() {
  journey_wait_for journey_mapped "$1"
}

# journey_scratch: a new empty PPM file in the journey's home, which goes
# with it at the end (a shot a caller keeps is never left in /tmp).
journey_scratch() {
  mktemp --tmpdir="${home:-${TMPDIR:-/tmp}}" --suffix=.ppm
}

journey_shot() {
  local shot
  shot=$(journey_scratch)
  if [ -n "$JOURNEY_SCREEN" ]; then
    "$JOURNEY_SCREEN" shot "$1" "$2" "$shot" 2>/dev/null && echo "$shot" && return 0
    rm -f "$shot"
    return 1
  fi
  import -window "$1" -crop "$2" +repage "$shot" 2>/dev/null && echo "$shot"
}

# journey_screen_shot FILE [WxH+X+Y]: the whole screen, or that part of it, as a PPM file.
journey_screen_shot() {
  if [ -n "$JOURNEY_SCREEN" ]; then
    "$JOURNEY_SCREEN" shot root ${2:+"$2"} "$1" 2>/dev/null
  else
    import -window root ${2:+-crop "$2" +repage} "ppm:$1" 2>/dev/null
  fi
}

# _journey_share FILE COLOUR [AREA]: the share (0 to 1) of AREA of the
# image (860x560+20+110 unless given) that lies within $FUZZ (25 % unless
# set) of COLOUR; a pixel within it of white counts with its brightness.
_journey_share() {
  local area=${3:-860x560+20+110} fuzz=${FUZZ:-25%}
  if [ -n "$JOURNEY_SCREEN" ] && "$JOURNEY_SCREEN" share "$1" "$area" "$2" "$fuzz" 2>/dev/null; then return; fi
  convert "$1" -crop "$area" +repage -fuzz "$fuzz" -fill white -opaque "$2" -fill black +opaque white -format '%[fx:mean]' info:
}

# _journey_ocr FILE [TESSERACT ARGUMENT...]: tesseract's reading of a
# screenshot at twice its size. Each reading is kept for the rest of the
# journey under the checksum of the picture read, and a picture read before
# is not read again: the waits read a window at rest again and again, and
# a journey reads one shot for several words, where a reading takes most of
# a second of a CPU and always reads the same picture the same. The reading
# is also kept under the checksum of the file it came from, which is looked
# up first: doubling a window's shot costs half a second of a CPU, and the
# shots of a window at rest are the same file (import writes no time into
# them).
_journey_ocr() {
  local file=$1 scaled memos memo byfile status=0
  [ -s "$file" ] || return 1
  shift
  memos="${home:-${TMPDIR:-/tmp}}/.journey-ocr"
  byfile="$memos/file-$(md5sum <"$file" | cut -d' ' -f1)$(printf -- '-%s' "$@")"
  [ -f "$byfile" ] && cat "$byfile" && return 0
  scaled=$(journey_scratch)
  if ! convert "$file" -resize 200% "pnm:$scaled"; then
    rm -f "$scaled"
    return 1
  fi
  memo="$memos/$(md5sum <"$scaled" | cut -d' ' -f1)$(printf -- '-%s' "$@")"
  if [ ! -f "$memo" ]; then
    mkdir -p "$memos" && tesseract "$scaled" - "$@" 2>/dev/null >"$memo.$$" && mv "$memo.$$" "$memo" || status=1
    rm -f "$memo.$$"
  fi
  rm -f "$scaled"
  [ "$status" = 0 ] || return 1
  cp "$memo" "$byfile.$$" && mv "$byfile.$$" "$byfile"
  cat "$memo"
}

# journey_read_text FILE: the text of a screenshot, read at twice its size, on one line.
journey_read_text() {
  _journey_ocr "$1" | tr '\n' ' '
}

# journey_editor_line FILE: the text of the editor's status line, the strip
# under the photo left of the panel, in FILE, a shot of the editor's
# 1200 × 800 window; the strip is kept beside it as FILE-line.png.
journey_editor_line() {
  convert "$1" -crop 900x26+0+700 +repage "${1%.png}-line.png"
  journey_read_text "${1%.png}-line.png"
}

# journey_line_says STEP PATTERN: runs the journey's own `shot STEP` once a
# second until its `line STEP` reads the extended regular expression
# PATTERN; fails, naming what the line read, at the wait limit.
journey_line_says() {
  for _ in $(seq 1 "$JOURNEY_WAIT_LIMIT"); do
    shot "$1"
    line "$1" | grep -Eq "$2" && return 0
    sleep 1
  done
  journey_fail "the status line of step $1 reads '$(line "$1")', not '$2'"
}

# journey_window_says WINDOW PATTERN FILE: waits until a screenshot of the
# window reads the extended regular expression PATTERN, and keeps that
# screenshot in FILE; fails, FILE holding the last one, at the wait limit.
# Words that come at the end of work (a result line, a summary) are waited
# for, never read from the one screenshot taken once the window held still.
journey_window_says() {
  journey_wait_for _journey_window_reads "$@"
}
_journey_window_reads() {
  import -window "$1" "$3" 2>/dev/null && journey_read_text "$3" | grep -Eq "$2"
}
journey_window_stops_saying() {
  journey_wait_for _journey_window_reads_not "$@"
}
_journey_window_reads_not() {
  import -window "$1" "$3" 2>/dev/null && ! journey_read_text "$3" | grep -Eq "$2"
}

# journey_find_text WINDOW FILE TEXT: "X Y" of TEXT (as journey_text_at)
# once a screenshot of the window (root: the whole screen) reads it, kept in
# FILE; fails, FILE holding the last one, at the wait limit. A control that
# comes with a view still being laid out is waited for, not read once.
journey_find_text() {
  journey_wait_for _journey_window_has_text "$@"
}
_journey_window_has_text() {
  import -window "$1" "$2" 2>/dev/null && journey_text_at "$2" "$3"
}

# journey_find_text_within WINDOW FILE WxH+X+Y TEXT: as journey_find_text,
# with TEXT read in that part of the window only (the part is kept as
# FILE-part.png); "X Y" is in the window's pixels. For a menu open over a
# photo: read with the whole screen, tesseract can take the menu's lower
# rows for part of the picture and never read them, and a screen at rest
# is read the same each time.
journey_find_text_within() {
  journey_wait_for _journey_part_has_text "$@"
}
_journey_part_has_text() {
  local part="${2%.png}-part.png" at x y left top
  import -window "$1" "$2" 2>/dev/null &&
    convert "$2" -crop "$3" +repage "$part" 2>/dev/null &&
    at=$(journey_text_at "$part" "$4") || return 1
  read -r x y <<<"$at"
  IFS='x+' read -r _ _ left top <<<"$3"
  echo "$((x + left)) $((y + top))"
}

# journey_find_steady_text WINDOW FILE TEXT: as journey_find_text, once two
# shots taken half a second apart or more read TEXT in the same place
# (within 3 pixels): a control that a view is still moving into place as it
# lays itself out is not clicked where it was (on a busy machine the screen
# can rest for a while between two frames of a change).
journey_find_steady_text() {
  _journey_steady_at=""
  journey_wait_for _journey_text_steady "$@" && echo "$_journey_steady_at"
}
_journey_text_steady() {
  local now x y px py
  now=$(_journey_window_has_text "$@") || { _journey_steady_at=""; return 1; }
  read -r x y <<<"$now"
  if [ -n "$_journey_steady_at" ]; then
    read -r px py <<<"$_journey_steady_at"
    [ $(((x - px) * (x - px) + (y - py) * (y - py))) -le 9 ] && return 0
  fi
  _journey_steady_at=$now
  sleep 0.5
  return 1
}

# _journey_ocr_tsv FILE: tesseract's words of a screenshot read at twice its
# size, as its TSV (fields 3-5 number the line, 7-10 box the word, 12 is it).
_journey_ocr_tsv() {
  _journey_ocr "$1" tsv
}

# journey_text_at FILE TEXT: "X Y" of the middle of TEXT (one word or
# several, as one line has them) where a screenshot first reads it, in its
# pixels; fails when no line reads it. A row of a menu the host can
# lengthen (installed profiles, mounted cards) is chosen by its title this
# way, never by its place.
journey_text_at() {
  journey_texts_at "$1" "$2"
}

# journey_texts_at FILE TEXT...: "X Y" of each TEXT in turn (as
# journey_text_at), one line each, from one reading of the screenshot; fails
# when a TEXT is not read.
journey_texts_at() {
  local words text found
  words=$(_journey_ocr_tsv "$1")
  shift
  for text; do
    found=$(awk -F'\t' -v text="$text" '
      BEGIN { k = split(text, want, " ") }
      NR > 1 && $12 != "" {
        line = $3 "." $4 "." $5
        if (line != last) { n = 0; last = line }
        n++; word[n] = $12; left[n] = $7; top[n] = $8; right[n] = $7 + $9; high[n] = $10
        if (n < k) next
        for (i = 1; i <= k; i++) if (word[n - k + i] != want[i]) next
        first = n - k + 1
        printf "%d %d\n", (left[first] + right[n]) / 4, (top[first] + high[first] / 2) / 2
        exit
      }' <<<"$words") || true
    [ -n "$found" ] || return 1
    echo "$found"
  done
}

# journey_line_at FILE PATTERN: as journey_text_at, for a line whose whole
# text matches the extended regular expression PATTERN (of rows "Lens",
# "Lens IS" and "Lens IS II", '^Lens$' picks the first; a pattern can
# allow for a character OCR may drop).
journey_line_at() {
  local found
  found=$(_journey_ocr_tsv "$1" | awk -F'\t' -v pattern="$2" '
    function check() {
      if (n > 0 && joined ~ pattern) { printf "%d %d\n", (left1 + right) / 4, (top1 + high1 / 2) / 2; done = 1; exit }
    }
    NR > 1 && $12 != "" {
      line = $3 "." $4 "." $5
      if (line != last) { check(); n = 0; joined = ""; last = line }
      n++; joined = (n == 1 ? $12 : joined " " $12); right = $7 + $9
      if (n == 1) { left1 = $7; top1 = $8; high1 = $10 }
    }
    END { if (!done) check() }') || true
  [ -n "$found" ] && echo "$found"
}

# journey_colours FILE: the distinct colours of an image (0 when unreadable).
journey_colours() {
  local colours
  if [ -n "$JOURNEY_SCREEN" ] && colours=$("$JOURNEY_SCREEN" colours "$1" 2>/dev/null); then
    echo "$colours"
    return
  fi
  convert "$1" -format '%k' info: 2>/dev/null || echo 0
}

journey_deviation() {
  local deviation
  if [ -n "$JOURNEY_SCREEN" ] && deviation=$("$JOURNEY_SCREEN" deviation "$1" "$2" 2>/dev/null); then
    echo "$deviation"
    return
  fi
  convert "$1" -crop "$2" +repage -grayscale Average -format '%[fx:255*standard_deviation]' info: 2>/dev/null || echo 0
}

journey_pictured() {
  local shot deviation
  shot=$(journey_shot "$1" "$2") || return 1
  deviation=$(journey_deviation "$shot" "${2%%+*}+0+0")
  rm -f "$shot"
  awk -v d="$deviation" 'BEGIN { exit !(d > 8) }'
}

journey_colours_in() {
  local shot colours
  shot=$(journey_shot "$1" "$2") || return 1
  colours=$(journey_colours "$shot")
  rm -f "$shot"
  [ "$colours" "$3" "$4" ]
}

journey_shows_photo() { journey_colours_in "$1" "$2" -gt 200; }

journey_drawn() {
  local geometry
  geometry=$(xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+0+0"}')
  journey_colours_in "$1" "$geometry" -gt 20
}

journey_no_job_row() { journey_colours_in "$1" 300x100+0+700 -le 4; }

# journey_titled PATTERN: true while a window's title matches PATTERN
# whole. grep reads the whole tree: with -q it would stop at the first
# match, and xwininfo, still writing a tree larger than its buffer (as
# under a window manager), would die of SIGPIPE and fail the pipeline.
journey_titled() {
  xwininfo -root -tree | grep -Ec "\"$1\"" >/dev/null
}

# journey_changed_pixels [compare options] A B: the pixels that differ (by
# more than 5 %) between the images A and B, as a whole number (compare
# writes large counts as 1.6e+06); images that cannot be compared count as
# all different.
journey_changed_pixels() {
  # Two files of the same bytes (shots of a screen at rest) differ nowhere.
  if [ "$#" -ge 2 ] && cmp -s "${@: -2:1}" "${@: -1}"; then echo 0; return; fi
  local changed
  if [ -n "$JOURNEY_SCREEN" ]; then
    if [ "$#" = 2 ] && changed=$("$JOURNEY_SCREEN" changed "$1" "$2" 2>/dev/null); then echo "$changed"; return; fi
    if [ "$#" = 4 ] && [ "$1" = -crop ] && changed=$("$JOURNEY_SCREEN" changed "$3" "$4" "$2" 2>/dev/null); then
      echo "$changed"
      return
    fi
  fi
  compare -metric AE -fuzz 5% "$@" null: 2>&1 |
    awk 'NR == 1 { if ($1 ~ /^[0-9.]+(e[+][0-9]+)?$/) printf "%d\n", $1; else print 999999999 }'
}

journey_changed_box() {
  convert "$1" "$2" -compose difference -composite -colorspace gray -threshold 4% -format '%@' info:
}

journey_differ() {
  [ "$(journey_changed_pixels "$1" "$2")" -gt 20000 ]
}

journey_screen_moved() {
  local now changed
  if [ -n "$JOURNEY_SCREEN" ] && changed=$("$JOURNEY_SCREEN" since root "$1" 2>/dev/null); then
    [ "$changed" -gt "$JOURNEY_FLICKER" ]
    return
  fi
  now=$(journey_scratch)
  journey_screen_shot "$now" || { rm -f "$now"; return 1; }
  changed=$(journey_changed_pixels "$1" "$now")
  rm -f "$now"
  [ "$changed" -gt "$JOURNEY_FLICKER" ]
}

journey_act() {
  local before ok=0
  before=$(journey_scratch)
  journey_screen_shot "$before"
  "$@"
  journey_wait_for journey_screen_moved "$before" || ok=1
  rm -f "$before"
  [ "$ok" = 0 ] && journey_wait_for journey_still root 1600x1000+0+0
}

# journey_idle PID: true once the process spends less than a tenth of a CPU
# over a second, its own threads together: the work its start set going
# (decodes, previews, analysis) is done, and what it waits on is not the CPU.
journey_idle() {
  local a b
  a=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) || return 1
  sleep 1
  b=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ $((b - a)) -le $(($(getconf CLK_TCK) / 10)) ]
}

journey_grid_ready() {
  journey_window "All Photographs — Zelto" || return 1
  journey_wait_for journey_shows_photo "$window" 80x60+350+80
}

journey_region_changed() {
  local now size changed
  size=${2%%+*}
  if [ -z "$JOURNEY_SCREEN" ] || ! changed=$("$JOURNEY_SCREEN" since "$1" "$2" "$3" 2>/dev/null); then
    now=$(journey_shot "$1" "$2") || return 1
    changed=$(journey_changed_pixels "$3" "$now")
    rm -f "$now"
  fi
  [ "$changed" -gt "${4:-$(( ${size%x*} * ${size#*x} / 2 ))}" ]
}

# journey_open_archive_sheet PREFIX: in the library window of a fresh home,
# every photo selected, File ▸ Archive to NAS… opens the archive sheet; the
# open menu's shot is kept as PREFIX-menu.png.
journey_open_archive_sheet() {
  local shot=$1-menu.png x y
  journey_grid_ready || journey_fail "the grid shows no photo"
  journey_pick_photo 2 || journey_fail "the click selected nothing"
  journey_act xdotool key ctrl+a || journey_fail "Ctrl+A selected nothing"
  journey_act xdotool mousemove --window "$window" 24 12 click 1 || journey_fail "the File menu did not open"
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the File menu never settled"
  import -window root "$shot"
  read -r x y < <(journey_text_at "$shot" "Archive to") ||
    journey_fail "the File menu has no Archive to NAS… entry: $(journey_read_text "$shot")"
  journey_act xdotool mousemove "$x" "$y" click 1 || journey_fail "the archive sheet did not open"
}

# The grid's cells in a fresh library window: 144 pixels wide, 146 apart,
# the first row's top at y 59; the selection frame is 3 pixels inside.
journey_pick_photo() {
  local left=$((323 + 146 * ($1 - 1))) edge before ok=0
  journey_wait_for journey_shows_photo "$window" "80x60+$((left + 30))+90" || return 1
  edge=100x3+$((left + 20))+59
  # The pointer rests on the cell first, so a hover look is not taken for the selection.
  xdotool mousemove --window "$window" $((left + 70)) 130
  journey_wait_for journey_still "$window" "$edge" || return 1
  before=$(journey_shot "$window" "$edge") || return 1
  xdotool click 1
  journey_wait_for journey_region_changed "$window" "$edge" "$before" || ok=1
  rm -f "$before"
  return "$ok"
}

journey_still() {
  local a b changed
  if [ -n "$JOURNEY_SCREEN" ]; then
    changed=$("$JOURNEY_SCREEN" still "$1" "$2" 2>/dev/null) || return 1
    [ "$changed" -le "$JOURNEY_FLICKER" ]
    return
  fi
  a=$(journey_shot "$1" "$2") || return 1
  sleep 0.5
  b=$(journey_shot "$1" "$2") || { rm -f "$a"; return 1; }
  changed=$(journey_changed_pixels "$a" "$b")
  rm -f "$a" "$b"
  [ "$changed" -le "$JOURNEY_FLICKER" ]
}

journey_edit_screens() {
  journey_screens_name=$1
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
  recipe() { sqlite3 "file:$catalog?mode=ro" "SELECT json_extract(recipeJSON, '$1') FROM version LIMIT 1" 2>/dev/null || true; }
  holds() { [ -n "$(recipe "$1")" ]; }
  recipe_until() { journey_wait_for holds "$1" || journey_fail "the catalog's recipe never held $1"; }
  shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-$journey_screens_name-$1.png"; }
  share() { _journey_share "$artefacts/journey-$journey_screens_name-$1.png" "$2" "${3:-}"; }
  # The viewport renders on llvmpipe and can take a while on a loaded machine.
  # The shots polled are PPM files; the one seen last is kept as the step's
  # screenshot.
  seen() {
    local frame found=1
    frame=$(journey_scratch)
    for _ in $(seq 1 "${TRIES:-$((JOURNEY_WAIT_LIMIT * 2))}"); do
      journey_screen_shot "$frame" 1200x800+0+0
      awk -v s="$(_journey_share "$frame" "$2" "${4:-}")" "BEGIN { exit !($3) }" && { found=0; break; }
      kill -0 "$pid" 2>/dev/null || { found=2; break; }
      sleep 0.5
    done
    convert "$frame" -quality 11 "$artefacts/journey-$journey_screens_name-$1.png"
    rm -f "$frame"
    [ "$found" != 2 ] || journey_fail "zelto ended"
    return "$found"
  }
  shot_until() {
    seen "$@" || journey_fail "screenshot $1: the share of $2 in ${4:-the photo} stayed at $(share "$1" "$2" "${4:-}"), not $3"
  }
}

# In the editor: copies every setting (Ctrl+Alt+C, Return; a screenshot of
# the sheet to $1 when given), goes back to the grid (Escape leaves the
# editor for the loupe, a second one the loupe for the grid) and moves the
# cursor to the next photo (Right), ready for a paste.
journey_copy_settings_to_next_photo() {
  xdotool key --window "$window" ctrl+alt+c
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never settled"
  [ -z "${1:-}" ] || import -window root "$1"
  xdotool key --window "$window" Return
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the copy sheet never closed"
  journey_wait_for _journey_to_grid || journey_fail "Escape did not lead back to the grid"
  xdotool key --window "$window" Right
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the grid never settled"
}

_journey_to_grid() {
  xdotool key --window "$window" Escape
  journey_wait_within 5 journey_titled 'All Photographs — Zelto'
}

# Clicks "Close" in the footer of the 520 x 640 export sheet centred over
# $window (the sheet has no key for it once an export has ended).
journey_close_export_sheet() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + (WIDTH - 520) / 2 + 271)) $((Y + (HEIGHT - 640) / 2 + 615)) click 1
}

# Fails unless the JPEG shows nothing from outside its photo: along no
# stretch of its border does a pixel repeat its 20 inward neighbours (the
# streak an edge pixel stretched into an empty corner leaves). A smooth sky
# may hold a few such pixels; a streak from outside the photo holds runs.
journey_export_keeps_to_the_photo() {
  local jpeg=$1 width height
  read -r width height < <(identify -format '%w %h\n' "$jpeg")
  _journey_border "$jpeg" top "${width}x21+0+0"
  _journey_border "$jpeg" bottom "${width}x21+0+$((height - 21))" -flip
  _journey_border "$jpeg" left "21x${height}+0+0" -transpose
  _journey_border "$jpeg" right "21x${height}+$((width - 21))+0" -transverse
}

_journey_border() {  # jpeg, name, then the strip: the border line first, inward downwards
  local jpeg=$1 name=$2 geometry=$3 found length
  shift 3
  read -r found length < <(convert "$jpeg" -crop "$geometry" +repage "$@" -depth 8 ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
w, h, px = int(parts[1]), int(parts[2]), parts[4]
found = 0
for x in range(w):
    line = [px[(y * w + x) * 3:(y * w + x) * 3 + 3] for y in range(h)]
    if all(max(abs(a - b) for a, b in zip(line[0], p)) <= 2 for p in line[1:21]):
        found += 1
print(found, w)')
  echo "$(basename "$jpeg") $name border: $found of $length pixels repeat their neighbours for 20 pixels"
  [ "$found" -le $((length / 50)) ] || journey_fail "the $name border of $(basename "$jpeg") repeats its edge for 20 pixels"
}

journey_library_shown() {
  journey_home
  [ -z "${2:-}" ] || journey_defaults "$2"
  journey_card "$raw" "$1"
  journey_start_on "$zelto" "$1"
  journey_needs_xdotool
  command -v import >/dev/null || { journey_stop; echo "journey skipped: no ImageMagick"; exit 0; }
  journey_grid_ready || journey_fail "the grid shows no photo"
}

journey_library_on() {
  journey_library_shown "$1"
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the library window never settled"
  catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
}

journey_focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
}

journey_editor_on() {
  xdotool key e
  journey_wait_for journey_titled "${1//./\\.} — Zelto" || journey_fail "E did not open $1 in the editor"
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the editor never settled"
}

# D only enters the editor: it is pressed again while the window was not
# ready for it.
journey_open_editor() {
  journey_wait_for _journey_d_opens_editor || journey_fail "${1:-D did not open the editor}"
}
_journey_d_opens_editor() {
  xdotool key --window "$window" d
  journey_wait_within 5 journey_titled 'IMG_[0-9]+\.CR2 — Zelto'
}

journey_detail_group() {
  journey_library_shown 1 '"develop.workspace": "adjust"'
  journey_edit_screens "$1"
  journey_focus "$window"
  journey_open_editor
  shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
  # The Detail group is near the end of the Adjust tab.
  xdotool mousemove 1050 600
  for _ in $(seq 1 12); do xdotool click 5; sleep 0.05; done
  journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the panel never settled"
}

journey_masks_editor() {
  journey_edit_screens "$1"
  step() { journey_act "$@" || journey_fail "no answer to: ${*:2}"; }
  settled() { journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the window never settled"; }
  file() { echo "$artefacts/journey-$journey_screens_name-$1.png"; }
  # The panel beside the photo, read on its own: the photo keeps OCR from
  # reading the rows.
  panel() { convert "$(file "$1")" -crop 290x470+905+255 +repage "$(file "$1")-panel.png"; }
  panel_reads() { journey_read_text "$(file "$1")-panel.png"; }
  panel_text_at() {
    local x y
    panel "$1"
    read -r x y < <(journey_text_at "$(file "$1")-panel.png" "$2") || return 1
    echo "$((x + 905)) $((y + 255))"
  }
  panel_top() {
    xdotool mousemove 1050 600
    for _ in $(seq 1 30); do xdotool click 4; sleep 0.05; done
    settled
  }
  # New Layer ▸ Color Range adds the first layer, waiting for a colour
  # (shot as STEP); a click on the red bricks along the photo's bottom edge
  # picks theirs.
  colour_range_layer() {
    step xdotool mousemove 960 315 click 1
    step xdotool mousemove 977 479 click 1
    shot "$1"
    recipe_until '$.masks[0].id'
    xdotool mousemove 290 657 click 1
    recipe_until '$.masks[0].range.color.hue'
    settled
  }
  journey_focus "$window"
  # D only enters the editor, so it is pressed again while the window was
  # not ready for it. The editor opens on its Masks tab, whose lower panel
  # is plain.
  for _ in 1 2 3 4 5; do
    xdotool key --window "$window" d
    FUZZ=1% TRIES=20 seen 1-editor "#252525" "s > 0.98" 280x250+910+420 && break
  done
  FUZZ=1% shot_until 1-editor "#252525" "s > 0.98" 280x250+910+420
  # The decoded RAW file is rendered once the histogram box (dark; drawn
  # from the full-resolution render) is filled.
  shot_until 1-editor "#1a1a1a" "s > 0.3 && s < 0.9" 270x70+915+122
  settled
}

# One look at the process decides: the journey's shell reaps an ended child
# whenever it notices (while it runs any other command), so a check in two
# looks (kill -0 found it, then ps no longer does) would read a program that
# ended as one still running.
journey_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

journey_ended() {
  ! journey_running "$1"
}

journey_ends_within() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do journey_ended "$pid" && break; sleep 0.1; done
  journey_ended "$pid" || return 1
  # Its last thread can stay in the kernel after the program's end, held
  # by a share that does not answer (the writeback of a file the process
  # had mapped there, such as the catalog log's index): the process has
  # ended, and is waited for once the share answers (journey_stop).
  for ((i = 0; i < 50; i++)); do
    if _journey_reapable "$pid"; then
      wait "$pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  echo "the program has ended; the kernel still holds its last thread for a share that does not answer"
}

journey_now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

journey_asks_to_quit() {
  import -window "$1" -gravity center -crop 480x220+0+0 +repage "$2" 2>/dev/null &&
    journey_read_text "$2" | grep -q "Quit Zelto"
}

# journey_threads PID: each thread of the process that is left, its name,
# its state and where in the kernel it waits (its stack where it may be read),
# for a failure that says why the program has not ended.
journey_threads() {
  local task
  for task in /proc/"$1"/task/*; do
    [ -r "$task/stat" ] || continue
    printf '%s %s in %s' "$(cat "$task/comm" 2>/dev/null)" "$(cut -d')' -f2 "$task/stat" | cut -d' ' -f2)" "$(cat "$task/wchan" 2>/dev/null)"
    [ -r "$task/stack" ] && printf ' (%s)' "$(awk '{print $2}' "$task/stack" 2>/dev/null | head -6 | tr '\n' ' ')"
    echo
  done
}

journey_quit_state() {
  local shot state
  if ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; then
    echo "its window is gone: it waits in its end"
    return 0
  fi
  command -v tesseract >/dev/null || { echo "its window is still shown"; return 0; }
  shot=$(journey_scratch)
  if journey_asks_to_quit "$1" "$shot"; then
    state="its window asks: $(journey_read_text "$shot")"
  else
    state="its window shows no quit question: the key did not reach it"
  fi
  rm -f "$shot"
  echo "$state"
}

# Reading a shot can take seconds on a busy machine, longer than a passing
# notice shows: the shots are taken at their own pace beside the reading,
# which reads the newest one, but never one more than six shots (2 s) after
# the one it read before, and skips a shot the same as that one.
journey_foot_says() {
  local shooter i=0 next read="" found=1
  command -v tesseract >/dev/null || return 0
  rm -f "$1.stop"
  (
    n=0 deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ] && [ ! -e "$1.stop" ]; do
      n=$((n + 1))
      journey_screen_shot "$1-$n.part" "${3:-1400x240+0+560}" && mv "$1-$n.part" "$1-$n.ppm"
      sleep 0.3
    done
  ) &
  shooter=$!
  while :; do
    next=$i
    while [ "$next" -lt $((i + 6)) ] && [ -e "$1-$((next + 1)).ppm" ]; do next=$((next + 1)); done
    if [ "$next" = "$i" ]; then
      kill -0 "$shooter" 2>/dev/null || [ -e "$1-$((i + 1)).ppm" ] || break
      sleep 0.1
      continue
    fi
    i=$next
    [ -n "$read" ] && cmp -s "$read" "$1-$i.ppm" && continue
    read=$1-$i.ppm
    if journey_read_text "$read" | grep -q "$2"; then
      convert "$read" "$1.png"
      found=0
      break
    fi
  done
  touch "$1.stop"
  wait "$shooter" 2>/dev/null || true
  return "$found"
}

# journey_volume_guard ROOT...: the program started from now on runs with
# the volume guard (tests/support/volume_guard.c) preloaded: each call that
# touches a path inside a ROOT on its GUI thread, once the file
# $home/volume-guard.armed exists (journey_volume_guard_arm makes it, as the
# journey stops a share), is written to $home/volume-guard.txt, which
# journey_volume_guard_check reads. Nothing where the guard is not built.
journey_volume_guard() {
  [ -e "${ZELTO_VOLUME_GUARD_LIBRARY:-}" ] || return 0
  local IFS=:
  export LD_PRELOAD=$ZELTO_VOLUME_GUARD_LIBRARY ZELTO_VOLUME_GUARD_ROOTS="$*"
  export ZELTO_VOLUME_GUARD_REPORT=$home/volume-guard.txt ZELTO_VOLUME_GUARD_FROM=$home/volume-guard.armed
  : >"$ZELTO_VOLUME_GUARD_REPORT"
}

journey_volume_guard_arm() {
  [ -n "${ZELTO_VOLUME_GUARD_FROM:-}" ] && touch "$ZELTO_VOLUME_GUARD_FROM" || true
}

# journey_volume_guard_check: fails, printing them with their stacks, when
# the guard found calls touching a watched volume on the GUI thread; says
# which known ones it allowed.
journey_volume_guard_check() {
  local report=${ZELTO_VOLUME_GUARD_REPORT:-}
  [ -n "$report" ] || return 0
  if ! grep -q '^watching ' "$report"; then
    echo "the volume guard was not loaded into the program"
    return 1
  fi
  grep '^allowed: ' "$report" | sed 's/^allowed: /the volume guard allowed (a known call, to be moved): /' || true
  if ! grep -q '^found: ' "$report"; then
    echo "the volume guard watched $(sed -n 's/^watching \(.*\) in process .*/\1/p' "$report" | sort -u | tr '\n' ' ')and found no call of the GUI thread touching it"
    return 0
  fi
  echo "the volume guard found calls touching a watched volume on the GUI thread:"
  cat "$report"
  return 1
}

# A process is waited for once only its ended main thread is left: wait
# returns only when every thread has ended, and a thread held in an
# unanswered look at a stopped FUSE server never ends.
_journey_reapable() {
  local tasks
  [ -d "/proc/$1" ] || return 0
  tasks=("/proc/$1/task/"*)
  [ "${#tasks[@]}" -le 1 ] && [[ $(ps -o stat= -p "$1" 2>/dev/null) == Z* ]]
}

# True when process $1 was started by this journey: the pid of a program
# that ended and was waited for soon names another process on a busy
# machine, such as the journey's own FUSE server.
_journey_ours() {
  local at=$1
  while [ -n "$at" ] && [ "$at" -gt 1 ]; do
    [ "$at" = "$$" ] && return 0
    at=$(ps -o ppid= -p "$at" 2>/dev/null | tr -d ' ')
  done
  return 1
}

journey_stop() {
  [ -n "${pid:-}" ] && _journey_ours "$pid" || return 0
  kill "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + JOURNEY_WAIT_LIMIT))
  until _journey_reapable "$pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "the program (process $pid) did not end within $JOURNEY_WAIT_LIMIT s of SIGTERM; its threads wait in:" \
        "$(cat /proc/"$pid"/task/*/wchan 2>/dev/null | sort | uniq -c | tr '\n' ' ')"
      kill -KILL "$pid" 2>/dev/null || true
      # A thread held by a stopped FUSE server outlasts even SIGKILL.
      journey_wait_within 5 _journey_reapable "$pid" || return 0
      break
    fi
    sleep 0.2
  done
  wait "$pid" 2>/dev/null || true
}

journey_fail() {
  journey_stop
  echo "$1"
  journey_volume_guard_check >/dev/null || journey_volume_guard_check || true
  exit 1
}

journey_openbox() {
  [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && command -v openbox >/dev/null || {
    echo "journey skipped: it needs Xvfb, ImageMagick and openbox"
    exit 0
  }
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true; rm -rf "$home"' EXIT
  journey_wait_for journey_wm_ready || journey_fail "openbox did not start"
}

# journey_wm_ready: true once a window manager says on the root window that
# it runs, as openbox does once it manages the windows already shown: a
# window activated before then is not made active.
journey_wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c "window id" >/dev/null
}

journey_needs_tesseract() {
  if ! command -v tesseract >/dev/null; then echo "skipped: needs tesseract"; exit 77; fi
}

journey_needs_xdotool() {
  if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
    journey_stop
    echo "journey skipped: no display or no xdotool to type into the window"
    exit 0
  fi
}
