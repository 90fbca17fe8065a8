#!/bin/sh
# scripts/check_ptpip_dissector.sh: an independent decoder reads our PTP/IP.
#
# Runs the PTP/IP connection tests while tshark captures the loopback
# interface, then decodes every test connection as PTP/IP and checks that
# the dissector marks no packet malformed and finds the friendly name and
# the client GUID the initiator sent. Not part of CI: tshark is a large
# install (apt-get install tshark) and capturing needs CAP_NET_RAW (root).
#
# Usage: scripts/check_ptpip_dissector.sh [build-dir]
set -eu
build=${1:-build}
tests="$build/tether/ptpip/zelto_tether_ptpip_tests"
command -v tshark >/dev/null || { echo "tshark is not installed (apt-get install tshark)" >&2; exit 2; }
[ -x "$tests" ] || { echo "build $tests first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture="$work/ptpip.pcapng"

tshark -q -i lo -f "tcp" -w "$capture" >/dev/null 2>&1 &
capturer=$!
sleep 2
"$tests" --gtest_filter='ConnectionTest.HandshakeTransactionsAndDataPhases:ConnectionTest.EventsProbesAndEventChannelLoss' >/dev/null
sleep 1
kill "$capturer"
wait "$capturer" 2>/dev/null || true

# The peer listens on ephemeral ports: decode each port that was connected to.
ports=$(tshark -r "$capture" -Y "tcp.flags.syn == 1 && tcp.flags.ack == 0" -T fields -e tcp.dstport | sort -u)
[ -n "$ports" ] || { echo "no test connection was captured" >&2; exit 1; }
decode=""
for p in $ports; do decode="$decode -d tcp.port==$p,ptpip"; done

# shellcheck disable=SC2086
tshark -r "$capture" $decode -V > "$work/decoded.txt"
# shellcheck disable=SC2086
malformed=$(tshark -r "$capture" $decode -Y "_ws.malformed" | wc -l)
status=0
if [ "$malformed" -ne 0 ]; then
  echo "FAIL: $malformed packets marked malformed" >&2
  status=1
fi
grep -q "Zelto (test)" "$work/decoded.txt" || { echo "FAIL: friendly name not decoded" >&2; status=1; }
grep -qi "0123456789abcdef\|01:23:45:67:89:ab:cd:ef" "$work/decoded.txt" || { echo "FAIL: client GUID not decoded" >&2; status=1; }
grep -qi "transaction" "$work/decoded.txt" || { echo "FAIL: no transaction ids decoded" >&2; status=1; }
[ "$status" -eq 0 ] && echo "PTP/IP dissector: every packet read, name, GUID and transaction ids found"
exit "$status"
