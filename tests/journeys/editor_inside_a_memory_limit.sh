#!/usr/bin/env bash
# Journey: the real program started inside a memory limit of 1.5 GiB (a
# control group, as a container, a systemd slice or `systemd-run -p
# MemoryMax=1.5G` gives it) on a folder of 4 RAW photos; the photographer
# opens the editor and works: drags of the Exposure slider one after the
# other, and another photo every 20 s. The program is never killed by the
# kernel, its resident memory stays under the limit and the editor keeps
# working (the last drag reaches the catalog). The limit is a child group
# of the journey's own: through systemd (a user scope), else (as root) a
# folder of the v2 or v1 memory hierarchy made for it; where neither can
# be made the journey is skipped (77). JOURNEY_MEMORY_SECONDS sets how long
# the work goes on (90 s unless given), JOURNEY_MEMORY_LIMIT the limit in
# bytes (to watch the program's memory over a long session by hand).
# Usage: editor_inside_a_memory_limit.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
limit=${JOURNEY_MEMORY_LIMIT:-$((1536 << 20))} seconds=${JOURNEY_MEMORY_SECONDS:-90}

# The folder of this shell's own group in a memory hierarchy: v2's (at
# $1, "unified" on a hybrid machine) or v1's memory controller's.
own_group() {
  local line
  if [ "$1" = 2 ]; then
    line=$(grep -m1 '^0::' /proc/self/cgroup) || return 1
  else
    line=$(grep -m1 -E '^[0-9]+:([^:]*,)?memory(,[^:]*)?:' /proc/self/cgroup) || return 1
  fi
  echo "${line#*:*:}"
}
# A child group of ours held to $limit, in $group (its files: $group_v).
make_group() {
  local top own
  [ "$(id -u)" = 0 ] || return 1
  for top in /sys/fs/cgroup /sys/fs/cgroup/unified; do
    [ -e "$top/cgroup.controllers" ] && grep -qw memory "$top/cgroup.controllers" || continue
    own=$(own_group 2) || continue
    # v2 lets no process sit in a group whose children have controllers:
    # the child is made beside ours, under our parent.
    group="$top${own%/*}/zelto-journey-$$"
    grep -qw memory "$(dirname "$group")/cgroup.subtree_control" 2>/dev/null || continue
    mkdir "$group" 2>/dev/null || continue
    echo "$limit" >"$group/memory.max" 2>/dev/null && echo 0 >"$group/memory.swap.max" 2>/dev/null || true
    if [ "$(cat "$group/memory.max")" = "$limit" ]; then group_v=2; return 0; fi
    rmdir "$group" 2>/dev/null || true
  done
  top=/sys/fs/cgroup/memory
  [ -e "$top/memory.limit_in_bytes" ] && own=$(own_group 1) || return 1
  group="$top${own%/}/zelto-journey-$$"
  [ -d "$top$own" ] || return 1
  mkdir "$group" 2>/dev/null || return 1
  echo "$limit" >"$group/memory.limit_in_bytes" 2>/dev/null && [ "$(cat "$group/memory.limit_in_bytes")" = "$limit" ] ||
    { rmdir "$group"; return 1; }
  group_v=1
}
# How often the kernel's OOM killer acted in the group.
oom_kills() {
  if [ "$group_v" = 2 ]; then
    awk '$1 == "oom_kill" { print $2 }' "$group/memory.events"
  else
    awk '$1 == "oom_kill" { print $2 }' "$group/memory.oom_control"
  fi
}
peak_bytes() {
  if [ "$group_v" = 2 ]; then cat "$group/memory.peak" 2>/dev/null || echo 0; else cat "$group/memory.max_usage_in_bytes"; fi
}

journey_under_xvfb "$0" "$@"
# The program runs inside the limit: a launcher that enters the group (or
# a systemd scope) and then becomes zelto.
group="" group_v="" launcher=$(mktemp)
# The group goes once the program has: a group that holds a process cannot.
group_empty() { [ ! -s "$group/cgroup.procs" ]; }
cleanup() {
  journey_stop
  rm -f "$launcher"
  [ -n "${home:-}" ] && rm -rf "$home"
  if [ -n "$group" ]; then
    for _ in $(seq 150); do group_empty && break; sleep 0.2; done
    rmdir "$group" 2>/dev/null || true
  fi
}
trap cleanup EXIT
# The home's own trap would replace ours: the home is made, then ours set again.
eval "$(declare -f journey_home | sed '1s/^journey_home/_journey_home_of_the_library/')"
journey_home() {
  _journey_home_of_the_library "$@"
  trap cleanup EXIT
}
if systemd-run --user --scope --quiet -p MemoryMax="$limit" true 2>/dev/null; then
  printf '#!/bin/bash\nexec systemd-run --user --scope --quiet -p MemoryMax=%s -p MemorySwapMax=0 %q "$@"\n' "$limit" "$zelto" >"$launcher"
  how="a systemd user scope with MemoryMax=$limit"
elif make_group; then
  printf '#!/bin/bash\necho $$ >%q/cgroup.procs && exec %q "$@"\n' "$group" "$zelto" >"$launcher"
  how="the control group $group (v$group_v, $limit bytes)"
else
  echo "skipped: no memory limit can be set here (no systemd user manager; no writable memory hierarchy for root)"
  exit 77
fi
chmod +x "$launcher"
echo "the program runs inside $how"

zelto=$launcher
JOURNEY_MOTION=less journey_library_shown 4
# The launcher became the program (a systemd scope runs it in place too).
journey_focus "$window"
shot() { import -window root "$artefacts/journey-memory-limit-$1.png"; }
rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
killed() {
  shot killed || true
  echo "the program ended after ${SECONDS}s of work inside the limit (OOM kills in the group: $([ -n "$group" ] && oom_kills || echo unknown)); resident at most $((top_rss / 1024)) MiB"
  exit 1
}
top_rss=0
measure() {
  journey_running "$pid" || killed
  local now
  now=$(rss_kib)
  [ "$now" -le "$top_rss" ] || top_rss=$now
}

journey_pick_photo 2 || journey_fail "the grid never took the click on its second photo"
journey_editor_on IMG_0002.CR2
# The Exposure slider's handle at +0.00 EV in the editor of a fresh
# 1200-wide window, and a place to its right on the track: drags go there
# and back, each one an edit the engine renders.
left="1049 329" right="1110 329"
drag() {
  # shellcheck disable=SC2086
  xdotool mousemove $1 mousedown 1
  for x in 1065 1080 1095; do xdotool mousemove "$x" 329; done
  # shellcheck disable=SC2086
  xdotool mousemove $2 mouseup 1
}
photos=(IMG_0001.CR2 IMG_0002.CR2 IMG_0003.CR2 IMG_0004.CR2)
at=1 step=1 drags=0 switches=0 began=$SECONDS switched=$SECONDS
while [ $((SECONDS - began)) -lt "$seconds" ]; do
  if [ $((drags % 2)) = 0 ]; then drag "$left" "$right"; else drag "$right" "$left"; fi
  drags=$((drags + 1))
  measure
  # The next drag once the editor has drawn this one.
  journey_wait_within 30 journey_still root 1600x1000+0+0 || true
  measure
  if [ $((SECONDS - switched)) -ge 20 ]; then
    # Right to the last photo, then Left back to the first, and again.
    [ $((at + step)) -ge 0 ] && [ $((at + step)) -lt 4 ] || step=$((-step))
    at=$((at + step))
    if [ "$step" = 1 ]; then xdotool key Right; else xdotool key Left; fi
    journey_wait_for journey_titled "${photos[$at]//./\\.} — Zelto" || { measure; journey_fail "the editor never moved to ${photos[$at]}"; }
    switches=$((switches + 1)) switched=$SECONDS
    journey_wait_for journey_still root 1600x1000+0+0 || true
    measure
  fi
done
shot worked
# The editor still works: a last drag reaches the catalog.
before=$(journey_stored_exposure "${photos[$at]}")
changed() { [ "$(journey_stored_exposure "${photos[$at]}")" != "$before" ]; }
for attempt in 1 2 3; do
  if [ $((drags % 2)) = 0 ]; then drag "$left" "$right"; else drag "$right" "$left"; fi
  drags=$((drags + 1))
  journey_wait_within 30 changed && break
  measure
  [ "$attempt" -lt 3 ] || journey_fail "after ${seconds}s inside the limit a drag no longer changes ${photos[$at]} ($before EV)"
done
measure
kills=$([ -n "$group" ] && oom_kills || echo 0)
peak=$([ -n "$group" ] && peak_bytes || echo 0)
echo "after $((SECONDS - began))s, $drags drags and $switches photo switches: resident at most $((top_rss / 1024)) MiB," \
  "the group's peak $((peak >> 20)) MiB of a limit of $((limit >> 20)) MiB"
[ "${kills:-0}" = 0 ] || journey_fail "the kernel's OOM killer acted $kills times in the group"
[ $((top_rss * 1024)) -lt "$limit" ] || journey_fail "resident memory reached $((top_rss / 1024)) MiB, not under the limit"
# A group that reached its limit had its pages taken by the kernel.
[ "$peak" -lt "$limit" ] || journey_fail "the group's memory reached its limit"
journey_stop
journey_card_unchanged
echo "journey passed: inside a memory limit of $((limit >> 20)) MiB the editor worked ${seconds}s and was never killed"
