#!/bin/sh
# Runs an IPP test printer (ippeveprinter) with the D-Bus and avahi-daemon it
# needs, all inside private mount and PID namespaces made by the caller
#   unshare -m -p -f --kill-child --propagation private sh printer-ns.sh
# so that the system bus and avahi of this machine (or of another test) are
# left alone: /run/dbus and /run/avahi-daemon are private tmpfs mounts here,
# avahi-daemon also gets a network namespace of its own with only loopback.
# Killing the unshare process ends everything. The printer itself listens in
# the caller's network namespace on localhost:$PRINTER_PORT.
# Environment: PRINTER_PORT, SPOOL_DIR, RECORD_LOG (all required).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p /run/dbus /run/avahi-daemon "$SPOOL_DIR"
mount -t tmpfs tmpfs /run/dbus
mount -t tmpfs tmpfs /run/avahi-daemon
dbus-daemon --system --fork
unshare -n sh -c "ip link set lo up; exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '$here/avahi-daemon.conf'" &
i=0
while [ ! -S /run/avahi-daemon/socket ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
export RECORD_LOG
exec ippeveprinter -v -r off -p "$PRINTER_PORT" -n localhost -d "$SPOOL_DIR" -k \
  -c "$here/printer-record.sh" -a "$here/printer-attributes.conf" 'Tessavo Try-out Printer'
