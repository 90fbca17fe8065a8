#!/usr/bin/env bash
# Journey: in the real program, the user opens the settings (Ctrl+,) on the
# Rules tab, which shows "No rules"; clicks "Add Rule", which opens the rule
# editor; cancels it with Escape. The new rule stays in the list and in the
# catalog's rules file, which python3's json module reads. Needs Xvfb and
# xdotool; without them it only checks that the program starts and
# catalogues the folder.
# Usage: rules_tab_adds_a_rule.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults '"settingsTab": "rules"'
journey_card "$raw" 1
journey_start_on "$zelto" 1
trap 'journey_stop; rm -rf "$home"' EXIT
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "journey passed (no display: start only)"
  exit 0
fi
journey_grid_ready || { echo "the grid shows no photo"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+comma
journey_window "Settings" || { echo "Ctrl+, opened no settings window"; exit 1; }
settings=$window
journey_wait_for journey_drawn "$settings" || { echo "the settings window was never drawn"; exit 1; }
xdotool windowactivate --sync "$settings" 2>/dev/null || xdotool windowfocus --sync "$settings"
eval "$(xdotool getwindowgeometry --shell "$settings")"   # X, Y, WIDTH, HEIGHT
journey_wait_for journey_still "$settings" "${WIDTH}x${HEIGHT}+0+0" || { echo "the settings window never settled"; exit 1; }
import -window root "$artefacts/journey-rules-empty.png"
# "Add Rule" is the first button of the pane's bottom row.
journey_act xdotool mousemove $((X + 60)) $((Y + HEIGHT - 32)) click 1 || { echo "Add Rule opened no editor"; exit 1; }
import -window root "$artefacts/journey-rule-editor.png"
xdotool key Escape
journey_wait_for journey_still root 1600x1000+0+0 || { echo "the settings window never settled"; exit 1; }
import -window root "$artefacts/journey-rules-one.png"
rules="$XDG_DATA_HOME/Zelto/auto-apply-rules.json"
journey_wait_for test -f "$rules" || { echo "no rules file at $rules"; exit 1; }
python3 - "$rules" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["version"] == 1, d
assert [r["name"] for r in d["rules"]] == ["New rule"], d
assert d["rules"][0]["conditions"][0] == {"id": d["rules"][0]["conditions"][0]["id"], "kind": "iso", "min": 1600, "text": ""}, d
PY
echo "journey passed: the Rules tab added a rule that stays after the editor is cancelled"
