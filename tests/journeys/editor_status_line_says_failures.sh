#!/usr/bin/env bash
# Journey: in the real program, the editor's status line under the photo
# says what went wrong and keeps saying it. With the catalog refusing to
# store recipes (a trigger on its version table), an edit reads "Could not
# save edits: …" there; a photo whose stored recipe is from a newer version
# reads "saved edits are from a newer version of Zelto; changes will not be
# saved", still after an edit on it, and its stored recipe is left as it
# was. The line is read back from the screenshots with tesseract. Needs
# Xvfb, xdotool, sqlite3 and tesseract.
# Usage: editor_status_line_says_failures.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_on 2
q() { sqlite3 -cmd ".timeout 5000" "$catalog" "$1"; }
second="(SELECT id FROM image WHERE fileName = 'IMG_0002.CR2')"
stored() { [ -n "$(q "SELECT 1 FROM version WHERE imageID = $second")" ]; }
shot() { import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-status-$1.png"; }
line() { journey_editor_line "$artefacts/journey-status-$1.png"; }
says() { journey_line_says "$@"; }
magic() { xdotool key --window "$window" ctrl+shift+m; }

# The second photo in the editor gets an edit that is stored.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" Right
xdotool key --window "$window" ctrl+2
loaded='[0-9] ms'  # the load's summary ends with its time
says 1-loaded "IMG_0002.CR2.*$loaded"
for _ in $(seq 1 10); do
  magic
  journey_wait_within 5 stored && break
done
stored || journey_fail "the second photo's edit was never stored ($(q "SELECT imageID FROM version" | tr '\n' ' '))"

# On the first photo, the catalog refuses to store the edit.
xdotool key --window "$window" Left
says 2-first "IMG_0001.CR2.*$loaded"
q "CREATE TRIGGER refuse_insert BEFORE INSERT ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;
   CREATE TRIGGER refuse_update BEFORE UPDATE ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
magic
says 3-refused "Could not save edits.*disk says no"
q "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"

# The second photo's stored recipe comes from a newer version.
q "UPDATE version SET recipeJSON = CAST(json_set(CAST(recipeJSON AS TEXT), '\$.schemaVersion', 2) AS BLOB)
   WHERE imageID = $second"
newer=$(q "SELECT hex(recipeJSON) FROM version WHERE imageID = $second")
xdotool key --window "$window" Right
says 4-newer "newer version of Zelto"
magic
says 5-newer-edited "newer version of Zelto"
# Leaving the photo ends its edit: a save it would make has been made once the next one shows.
xdotool key --window "$window" Left
says 6-left "IMG_0001.CR2.*$loaded"
[ "$(q "SELECT hex(recipeJSON) FROM version WHERE imageID = $second")" = "$newer" ] ||
  journey_fail "the recipe of the newer version was written over"
journey_stop
echo "journey passed: the status line says a refused save and a newer recipe, which is left alone"
