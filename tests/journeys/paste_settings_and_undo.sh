#!/usr/bin/env bash
# Journey: the photographer edits one photo (Magic, Ctrl+Shift+M), copies
# its settings (Ctrl+Alt+C, Return), leaves the editor, moves to the other
# photo and pastes (Ctrl+Alt+V): the catalog holds the pasted recipe. The
# same paste again changes nothing, and its note offers no Undo. The
# library's Undo Paste Settings (Ctrl+Alt+Z) gives that photo its recipe
# back. In the editor a paste onto the open photo is taken back by Ctrl+Z.
# Needs Xvfb and xdotool; without them it only checks the import.
# Usage: paste_settings_and_undo.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_library_shown 2
catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
query() { sqlite3 "file:$catalog?mode=ro" "$1" 2>/dev/null || true; }
exposure_of() { query "SELECT json_extract(recipeJSON, '$.exposure') FROM version WHERE imageID = $1"; }
edited_photo() { query "SELECT imageID FROM version WHERE json_extract(recipeJSON, '$.exposure') != 0 LIMIT 1"; }
has_edit() { [ -n "$(edited_photo)" ]; }
exposure_is() { [ "$(exposure_of "$1")" = "$2" ]; }
exposure_is_not() { [ "$(exposure_of "$1")" != "$2" ]; }

journey_focus "$window"
# D opens the photo under the cursor (the first) in the editor.
journey_open_editor
# Magic: the automatic edit sets exposure and tone once the photo is loaded.
journey_edit_once "Magic changed nothing" --window "$window" ctrl+shift+m -- has_edit
source_id=$(edited_photo)
target_id=$((3 - source_id))
wanted=$(exposure_of "$source_id")
journey_copy_settings_to_next_photo "$artefacts/journey-paste-1-copy-sheet.png"
xdotool key --window "$window" ctrl+alt+v
pasted() { exposure_is "$target_id" "$wanted"; }
journey_wait_for pasted || journey_fail "the paste did not reach photo $target_id (exposure $(exposure_of "$target_id"), wanted $wanted)"
import -window root "$artefacts/journey-paste-2-pasted.png"
# The same paste again changes nothing: its note offers no Undo (which would
# take back the paste before it), and the menu's Undo still has that paste.
xdotool key --window "$window" ctrl+alt+v
# Its note is read off shots of the screen's foot, taken while they are
# read: a busy machine may show it late, and it goes after 9 s.
again="$artefacts/journey-paste-2-again"
journey_foot_says "$again" "nothing to change" 1200x90+0+720 ||
  journey_fail "no note of the second paste saying it had nothing to change in the shots $again-*.ppm"
note=$(journey_read_text "$again.png")
if echo "$note" | grep -q "Undo"; then journey_fail "the note of a paste that changed nothing offers Undo: $note"; fi
rm -f "$again"-*.ppm "$again.stop"
journey_wait_for journey_still root 1600x1000+0+0 || journey_fail "the library never settled"
xdotool key --window "$window" ctrl+alt+z
undone() { exposure_is_not "$target_id" "$wanted"; }
journey_wait_for undone || journey_fail "Undo Paste Settings left photo $target_id at exposure $wanted"
import -window root "$artefacts/journey-paste-3-undone.png"
[ "$(exposure_of "$source_id")" = "$wanted" ] || journey_fail "the undo changed the source photo"

# In the editor: a paste onto the open photo, then Ctrl+Z.
journey_open_editor "D did not open the other photo in the editor"
journey_edit_once "the paste in the editor did not reach photo $target_id" --window "$window" ctrl+alt+v -- pasted
xdotool key --window "$window" ctrl+z
journey_wait_for undone || journey_fail "Ctrl+Z did not take the paste back in the editor"
import -window root "$artefacts/journey-paste-4-editor-undone.png"
journey_stop
journey_card_unchanged
echo "journey passed: a paste onto a photo is undone in the library and in the editor"
