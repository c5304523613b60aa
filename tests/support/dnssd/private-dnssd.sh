# Shell functions for test fixtures that need a DNS-SD responder of their own:
# a D-Bus bus in DIR/bus and avahi-daemon in a network and mount namespace that
# holds only loopback. Sourced by the fixture scripts; every daemon's PID goes
# to DIR/NAME.pid so that stop_pid can end it.

dnssd_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# How many times a start looks whether its daemon is up, every start_poll
# seconds: 30 s in all, the event wait of the tests (tests/support/event_wait.h),
# so that a loaded machine still starts them; a daemon that is up ends the wait.
start_poll=0.05
start_polls=600

# True while PID runs (an ended daemon may stay a zombie until its new parent reaps it).
running() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Stops the daemon whose PID is in $dir/NAME.pid, first politely, then with SIGKILL.
stop_pid() {
  [ -f "$dir/$1.pid" ] || return 0
  local pid
  pid=$(cat "$dir/$1.pid")
  kill "$pid" 2>/dev/null
  local i=0
  while running "$pid" && [ $i -lt 50 ]; do sleep 0.02; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null
  rm -f "$dir/$1.pid"
}

# Starts the bus and the responder for $dir and sets $bus to the bus address.
# Returns non-zero with a message on stderr when either does not come up.
start_private_dnssd() {
  mkdir -p "$dir/avahi-run" /run/avahi-daemon || return 2
  bus="unix:path=$dir/bus"
  cat > "$dir/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  echo $! > "$dir/dbus.pid"
  local i=0
  until [ -S "$dir/bus" ]; do
    i=$((i + 1)); [ $i -gt $start_polls ] && { echo "D-Bus did not start" >&2; return 1; }; sleep $start_poll
  done

  DBUS_SYSTEM_BUS_ADDRESS=$bus unshare -n -m sh -c \
    "ip link set lo up && mount --bind '$dir/avahi-run' /run/avahi-daemon && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '$dnssd_support/avahi-loopback.conf'" \
    >"$dir/avahi.log" 2>&1 &
  echo $! > "$dir/avahi.pid"
  i=0
  until dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetVersionString >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt $start_polls ] && { echo "avahi-daemon did not start: $(cat "$dir/avahi.log")" >&2; return 1; }; sleep $start_poll
  done
}

# Starts a watcher that runs "SCRIPT stop $dir" once process OWNER has ended
# (a test that crashed), and records its PID as $dir/watcher.pid.
watch_owner() {
  local owner=$1 script=$2
  (
    while kill -0 "$owner" 2>/dev/null; do sleep 1; done
    rm -f "$dir/watcher.pid"
    "$script" stop "$dir"
  ) >/dev/null 2>&1 </dev/null &
  echo $! > "$dir/watcher.pid"
}
