#!/usr/bin/env bash
# Journey: in the real program a camera profile is imported in the editor
# (Lens & Profile ▸ Import DCP…, the file chosen in the picker with Down and
# Return): the status line says "Imported camera profile …" and the photo
# uses it. After Ctrl+Q and a new start, the editor's Camera Profile picker
# shows the profile for that photo again: the picker names a choice only
# when its list holds it, and a start that does not read the imported
# profiles shows it blank.
# The profile is a small DCP written here: a colour matrix and a name.
# Only Lens & Profile is expanded, so that Import DCP… shows without
# scrolling. The words are read from screenshots with tesseract, each from
# the part of the window that holds them: read with the photo beside them,
# words can be taken for part of the picture and not read at all (which
# depends on what else the shot shows: the load's time in the status line,
# the name of the journey's home folder).
# Screenshots: journey-profile-{loaded,picker,imported,restarted}.png.
# Needs Xvfb, xdotool, python3 and tesseract.
# Usage: imported_profile_after_restart.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
command -v python3 >/dev/null || { echo "skipped: needs python3"; exit 77; }
journey_home
journey_defaults '"develop.collapsedSections": "colour,detail,effects,light"'
journey_card "$raw" 1

# A DCP in little-endian TIFF form: the camera's name, an identity colour
# matrix and the profile's name, each value after the one IFD.
mkdir -p "$home/Pictures"
python3 - "$home/Pictures/Studio Portrait.dcp" <<'PY'
import struct, sys
camera, name = b"Canon EOS 40D\0", b"Studio Portrait\0"
matrix = struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1)
start = 8 + 2 + 3 * 12 + 4
entries, values = [], b""
for tag, kind, count, data in ((50708, 2, len(camera), camera), (50721, 11, 9, matrix), (50936, 2, len(name), name)):
    entries.append(struct.pack("<HHII", tag, kind, count, start + len(values)))
    values += data + (b"\0" if len(data) % 2 else b"")
with open(sys.argv[1], "wb") as f:
    f.write(b"IIRC" + struct.pack("<I", 8) + struct.pack("<H", 3) + b"".join(entries) + struct.pack("<I", 0) + values)
PY

shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-profile-$1.png"; }
# text_in STEP PART WxH+X+Y TEXT: "X Y" of TEXT in the shot of STEP, read
# from that part of it alone (kept as journey-profile-STEP-PART.png), in
# the shot's pixels.
text_in() {
  local file=$artefacts/journey-profile-$1.png part at
  part=${file%.png}-$2.png
  convert "$file" -crop "$3" +repage "$part" && at=$(journey_text_at "$part" "$4") || return 1
  local geometry=${3#*+}
  echo "$((${at% *} + ${geometry%+*})) $((${at#* } + ${geometry#*+}))"
}
# The editor's panel, right of the photo, and the picker, which opens in
# the middle of the window: its list of files, under the path.
panel=300x800+900+0 files=620x390+290+210
line() { journey_editor_line "$artefacts/journey-profile-$1.png"; }
loaded='IMG_0001.CR2.*[0-9] ms'  # the load's summary ends with its time
# edit STEP: the library window up, the photo opened in the editor (Ctrl+2).
edit() {
  journey_grid_ready || journey_fail "the grid shows no photo"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+2
  journey_line_says "$1" "$loaded"
}
# picker STEP: the words of the Camera Profile picker in the shot, read
# from the strip under its caption, light on dark, turned dark on light.
picker() {
  local file=$artefacts/journey-profile-$1.png at
  at=$(text_in "$1" panel "$panel" "CAMERA PROFILE") || return 1
  convert "$file" -crop "270x22+912+$((${at#* } + 16))" +repage -colorspace gray -negate -resize 300% "${file%.png}-picker.png" &&
    tesseract "${file%.png}-picker.png" - --psm 7 2>/dev/null
}
profile_shown() { shot "$1" && picker "$1" | grep -q "Studio Portrait"; }

journey_start_on "$zelto" 1
journey_needs_xdotool
edit loaded
# The button's own words read badly on its dark face: it is found under the
# caption line above it ("Import a camera's .dcp profile to use it.").
at=$(text_in loaded panel "$panel" "Import a camera's") ||
  journey_fail "the editor shows no Camera Profile caption"
xdotool mousemove ${at% *} $((${at#* } + 28)) click 1
picker_open() { shot picker && text_in picker files "$files" "Studio Portrait.dcp" >/dev/null; }
journey_wait_for picker_open || journey_fail "Import DCP… opened no picker showing the profile file"
xdotool key --window "$window" Down Return
journey_line_says imported 'Imported camera profile.*Studio Portrait'
journey_wait_for profile_shown imported || journey_fail "the picker does not show the imported profile"

xdotool key --window "$window" ctrl+q
gone() { ! journey_running "$pid"; }
journey_wait_within 30 gone || journey_fail "Ctrl+Q did not end the program"
wait "$pid" 2>/dev/null || true

"$zelto" &
pid=$!
edit restarted
journey_wait_for profile_shown restarted ||
  journey_fail "after the restart the Camera Profile picker does not show the photo's imported profile"
journey_stop
echo "journey passed: a camera profile imported before a restart is offered and shown for its photo after it"
