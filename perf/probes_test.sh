#!/usr/bin/env bash
# The trace probes of a binary: each of provider "zelto" is in its
# .note.stapsdt notes, with the arguments the tracers read, where perf
# ("sdt_zelto:span_end") and bpftrace ("usdt:zelto:span_end") find them.
# Usage: probes_test.sh <binary>
set -euo pipefail
binary=$1
command -v readelf >/dev/null || { echo "readelf is missing (binutils)"; exit 77; }
# "name arguments" of each probe of provider zelto, one a line.
probes=$(readelf -n "$binary" | awk '
  /Provider:/ { provider = $2 }
  /Name:/ && provider == "zelto" { name = $2 }
  /Arguments:/ && name != "" { print name, NF - 1; name = "" }' | sort -u)
status=0
for wanted in "span_begin 4" "span_end 5" "duration 5" "event 1"; do
  if ! grep -qx "$wanted" <<<"$probes"; then
    echo "no probe zelto:${wanted% *} with ${wanted#* } arguments in $binary"
    status=1
  fi
done
[ "$status" -ne 0 ] && { echo "the binary's probes: ${probes:-none}"; exit 1; }
echo "the four probes of provider zelto are in $binary"
