#!/usr/bin/env bash
# Journey: the catalog's files are made immutable (chattr +i, as root) while
# the first photo is open in the editor, so the catalog can store nothing.
# An edit (Magic) reads "Could not save edits: …" on the status line; after
# a move to the next photo the line names whose edits were not saved, and
# Ctrl+Q asks first: the question says the edits of IMG_0001.CR2 are not
# saved. Cancel keeps the program; once the catalog can be written again,
# the next edit stores the kept one too, and Ctrl+Q then ends the program
# without a question. The words are read from screenshots with tesseract:
# journey-unsaved-{refused,named,question}.png. Without chattr +i it is
# skipped.
# Usage: unsaved_edit_is_named_at_quit.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_shown 2
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
files=("$catalog" "$catalog-wal")
writable() { chattr -i "${files[@]}" 2>/dev/null || true; }
trap 'journey_stop; writable; rm -rf "$home"' EXIT
q() { sqlite3 -cmd ".timeout 5000" "file:$catalog?mode=ro" "$1"; }
stored() { [ -n "$(q "SELECT 1 FROM version v JOIN image i ON i.id = v.imageID WHERE i.fileName = '$1'")" ]; }
# The start's work on the two photos (previews, analysis) is done before the
# catalog stops taking writes: only the edit then meets the refusal.
journey_wait_for journey_idle "$pid" || journey_fail "the program never came to rest"
journey_focus "$window"

shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-unsaved-$1.png"; }
line() { journey_editor_line "$artefacts/journey-unsaved-$1.png"; }
says() { shot "$1" && line "$1" | grep -q "$2"; }
line_says() {  # STEP PATTERN
  journey_wait_for says "$1" "$2" || journey_fail "the status line of step $1 reads '$(line "$1")', not '$2'"
}
loaded='[0-9] ms'  # the load's summary ends with its time

xdotool key --window "$window" ctrl+2
line_says loaded "IMG_0001.CR2.*$loaded"
chattr +i "${files[@]}" 2>/dev/null || { writable; echo "skipped: chattr +i is refused here"; exit 77; }
magic() { xdotool key --window "$window" ctrl+shift+m; journey_wait_within 10 says refused "Could not save edits"; }
journey_wait_for magic || journey_fail "the refused edit was not said: '$(line refused)'"
echo "refused: $(line refused)"

xdotool key --window "$window" Right
line_says named "Edits of IMG_0001.CR2 not saved"
echo "named: $(line named)"

question=$artefacts/journey-unsaved-question.png
xdotool key --window "$window" ctrl+q
journey_wait_for journey_asks_to_quit "$window" "$question" || journey_fail "Ctrl+Q asked nothing while an edit was not saved"
text=$(journey_read_text "$question")
echo "the quit question reads: $text"
echo "$text" | grep -q "Edits of IMG_0001.CR2 are not saved" || journey_fail "the quit question does not say the edit is not saved: $text"
xdotool key --window "$window" Escape
closed() { ! journey_asks_to_quit "$window" "$artefacts/journey-unsaved-closed.png"; }
journey_wait_for closed || journey_fail "Escape did not close the quit question"
journey_running "$pid" || journey_fail "Cancel ended the program"

# The catalog takes writes again: the next edit stores the kept one too.
writable
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled"
xdotool key --window "$window" ctrl+shift+m
both_stored() { stored IMG_0001.CR2 && stored IMG_0002.CR2; }
journey_wait_for both_stored || journey_fail "the kept edit was not stored once the catalog could be written"
xdotool key --window "$window" ctrl+q
gone() { ! journey_running "$pid"; }
journey_wait_within 30 gone || journey_fail "Ctrl+Q did not end the program once every edit was stored"
wait "$pid" 2>/dev/null || true
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: an edit the catalog could not store is named on the status line and in the quit question"
