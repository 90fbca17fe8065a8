#!/usr/bin/env bash
# Journey: the real program starts on a folder of RAW files with a fresh
# home, opens (creates) its catalog in WAL mode and shows the library
# window's welcome state; with ImageMagick present it saves a screenshot.
# Ended by SIGTERM (a desktop session's end), it leaves the photo in the
# catalog file alone: a copy of it without its write-ahead log holds it.
# Usage: library_opens_catalog.sh <zelto> <raw-file> <artefacts-folder>
set -euo pipefail
zelto=$1 raw=$2 artefacts=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/card"
cp "$raw" "$home/card/"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_STATE_HOME=$home/state

# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_mounts "$home/mountinfo"
journey_under_xvfb "$0" "$@"

run() {
  "$zelto" "$home/card" &
  pid=$!
  journey_wait_for journey_at_least 1 || journey_fail "zelto ended early or did not catalogue the folder"
  if command -v import >/dev/null && command -v xdotool >/dev/null && [ -n "${DISPLAY:-}" ]; then
    journey_window "All Photographs — Zelto" || journey_fail "the library window never appeared"
    journey_wait_for journey_drawn "$window" || journey_fail "the library window was never drawn"
    import -window root "$artefacts/journey-library-opens-catalog.png"
  fi
  journey_stop
}
if [ -n "${ZELTO_JOURNEY_DISPLAY:-}" ]; then
  unset QT_QPA_PLATFORM
  run
else
  QT_QPA_PLATFORM=offscreen run
fi

catalog=$(find "$XDG_DATA_HOME/Zelto" -name catalog.sqlite | head -1)
[ -n "$catalog" ] || { echo "no catalog.sqlite under $XDG_DATA_HOME/Zelto"; exit 1; }
# Bytes 18 and 19 of an SQLite header are 2 and 2 in WAL mode.
mode=$(od -An -tu1 -j18 -N2 "$catalog" | tr -s ' ')
[ "$mode" = " 2 2" ] || { echo "catalog is not in WAL mode (header bytes:$mode)"; exit 1; }
journey_file_alone_holds 1 "after SIGTERM"
cmp -s "$raw" "$home/card/$(basename "$raw")" || { echo "the RAW file was changed"; exit 1; }
echo "journey passed"
