#!/bin/sh
# platform/net/test_support/dns_sd_namespace.sh: runs a command with real
# DNS-SD on a private network.
#
# Called inside `unshare --net --mount` (a network namespace of its own, so
# nothing is seen or announced on the machine's networks): brings lo up
# with multicast, starts a D-Bus system bus and an avahi-daemon limited to
# lo in a private run folder, runs the command with DBUS_SYSTEM_BUS_ADDRESS
# pointing there, and stops both daemons afterwards. Exits with the
# command's status; 77 when the daemons could not start.
#
# Example:
#   unshare --net --mount sh dns_sd_namespace.sh ./zelto_tether_wifi_tests --gtest_filter='*DNSSD*'
set -u
run=$(mktemp -d /tmp/zelto-dnssd-XXXXXX)
dbus_pid=""
avahi_pid=""
cleanup() {
  [ -n "$avahi_pid" ] && kill "$avahi_pid" 2>/dev/null
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
  wait 2>/dev/null
  umount /run/avahi-daemon 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

ip link set lo up && ip link set lo multicast on || exit 77
cat > "$run/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat > "$run/avahi-daemon.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
CONF
# The daemon's runtime folder, private to this mount namespace.
mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon || exit 77
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/bus"
dbus-daemon --config-file="$run/bus.conf" --nofork --nopidfile &
dbus_pid=$!
i=0
while [ ! -S "$run/bus" ] && [ $i -lt 50 ]; do sleep 0.05; i=$((i + 1)); done
[ -S "$run/bus" ] || exit 77
avahi-daemon -f "$run/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits > "$run/avahi.log" 2>&1 &
avahi_pid=$!
i=0
while ! grep -q "Server startup complete" "$run/avahi.log" && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
grep -q "Server startup complete" "$run/avahi.log" || { cat "$run/avahi.log" >&2; exit 77; }
"$@"
