#!/usr/bin/env bash
# Journey: the catalog's backups. The first start, with a card of three
# photos on the command line, backs the catalog up once it holds them (not
# the empty catalog it began with). Then Backups holds three sound backups
# made three to five days ago and nine files named as backups of 2099 that
# hold no catalog (empty files, named pipes, random bytes): a start makes
# its backup, of the three photos, and every one of the others is still
# there, the pipes still pipes; once more with the nine files' times fresh,
# as if made just now, and a backup is made all the same. Checked with ls,
# test and sqlite3.
# Usage: backups_keep_the_sound_ones.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
backups=$XDG_DATA_HOME/Zelto/Backups

# The photos the backup $1 holds (empty when it opens as no catalog).
photos_in() { sqlite3 "file:$1?mode=ro" "SELECT count(*) FROM image" 2>/dev/null || true; }
# The backups of the folder that hold a catalog, oldest name first.
sound_backups() {
  local b
  for b in "$backups"/catalog-*.sqlite; do
    [ -f "$b" ] && [ ! -L "$b" ] && [ -n "$(photos_in "$b")" ] && echo "$b"
  done
  return 0
}
# A backup made by the running program, of all three photos: one whose
# name none of $known has.
new_backup() {
  local b
  for b in $(sound_backups); do
    case " $known " in *" $b "*) continue ;; esac
    [ "$(photos_in "$b")" = 3 ] && made=$b && return 0
  done
  return 1
}

journey_card "$raw" 3
journey_start_on "$zelto" 3
known=""
journey_wait_for new_backup || journey_fail "the first session made no backup of its three photos: $(ls -l "$backups" 2>&1)"
for b in $(sound_backups); do
  [ "$(photos_in "$b")" = 0 ] && journey_fail "the empty catalog was backed up: $b"
done
journey_stop
first=$home/first.sqlite
cp "$made" "$first"

# Three sound backups, three to five days old, and nine that are none.
rm -f "$backups"/*
sound=()
for days in 3 4 5; do
  b=$backups/catalog-$(date -d "$days days ago" +%Y%m%d-%H%M%S).sqlite
  cp "$first" "$b"
  touch -d "$days days ago" "$b"
  sound+=("$b")
done
junk=()
for i in 1 2 3; do
  : >"$backups/catalog-20990101-00000$i.sqlite"
  mkfifo "$backups/catalog-20990102-00000$i.sqlite"
  head -c 20000 /dev/urandom >"$backups/catalog-20990103-00000$i.sqlite"
  junk+=("$backups/catalog-20990101-00000$i.sqlite" "$backups/catalog-20990102-00000$i.sqlite"
         "$backups/catalog-20990103-00000$i.sqlite")
done
all_there() {
  local b
  for b in "${sound[@]}"; do [ -f "$b" ] || journey_fail "$1: the sound backup $(basename "$b") went: $(ls "$backups")"; done
  for i in 1 2 3; do
    [ -f "$backups/catalog-20990101-00000$i.sqlite" ] && [ ! -s "$backups/catalog-20990101-00000$i.sqlite" ] &&
      [ -p "$backups/catalog-20990102-00000$i.sqlite" ] && [ -s "$backups/catalog-20990103-00000$i.sqlite" ] ||
      journey_fail "$1: a file that is no backup was changed or removed: $(ls -l "$backups")"
  done
}

for times in old fresh; do
  if [ "$times" = old ]; then touch -d "6 days ago" "${junk[@]}"; else touch "${junk[@]}"; fi
  known="${sound[*]}"
  "$zelto" &
  pid=$!
  journey_wait_for new_backup || journey_fail "$times times: no backup was made: $(ls -l "$backups")"
  journey_stop
  echo "$times times: made $(basename "$made"), of $(photos_in "$made") photos; the folder holds:"
  ls -l "$backups"
  all_there "$times times"
  rm -f "$made"
done
echo "journey passed: the first backup held the photos, and only sound backups counted and were kept"
