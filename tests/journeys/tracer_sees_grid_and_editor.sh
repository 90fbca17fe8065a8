#!/usr/bin/env bash
# Journey: a tracer attached to the program's probes sees its work by name.
# bpftrace listens on the "zelto" probes of the binary before it starts;
# the program shows a RAW file in the grid (its thumbnail made: the span
# "preview.generate") and then in the editor (its first frame drawn: the
# duration "develop.first-frame", with the GPU's spans of the picture).
# Skipped (77) without root, bpftrace, a display or xdotool.
# Usage: tracer_sees_grid_and_editor.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v bpftrace >/dev/null; then
  echo "journey skipped: attaching a tracer needs root and bpftrace"
  exit 77
fi
journey_under_xvfb "$0" "$@"
[ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null || { echo "journey skipped: no display or xdotool"; exit 77; }
journey_home
journey_card "$raw" 1
trace=$home/trace
bpftrace -e "
  usdt:$zelto:zelto:span_end { printf(\"span %s\n\", str(arg0)); }
  usdt:$zelto:zelto:duration { printf(\"duration %s\n\", str(arg0, arg1)); }" >"$trace" 2>&1 &
tracer=$!
trap 'kill "$tracer" 2>/dev/null || true; [ -z "${pid:-}" ] || journey_stop; rm -rf "$home"' EXIT
traced() { grep -qx "$1" "$trace"; }
attached() { grep -q "^Attaching" "$trace" || ! kill -0 "$tracer" 2>/dev/null; }
journey_wait_for attached
kill -0 "$tracer" 2>/dev/null || { echo "journey skipped: bpftrace cannot attach here: $(tail -n 3 "$trace")"; exit 77; }

journey_start_on "$zelto" 1
journey_grid_ready || journey_fail "the grid shows no photo"
journey_wait_for traced "span preview.generate" || journey_fail "the tracer saw no thumbnail made for the grid"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
for _ in 1 2 3 4 5; do
  xdotool key --window "$window" d
  journey_wait_within 10 traced "duration develop.first-frame" && break
done
journey_wait_for traced "duration develop.first-frame" || journey_fail "the tracer saw no first frame of the editor"
import -window root "$artefacts/journey-tracer-editor.png" 2>/dev/null || true
cp "$trace" "$artefacts/journey-tracer.txt"
echo "journey passed: the tracer saw the grid's thumbnail and the editor's first frame"
