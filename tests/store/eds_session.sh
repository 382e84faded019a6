#!/usr/bin/env bash
# Runs a command against a private Evolution Data Server: a throw-away HOME and XDG folders seeded with the
# calendars in FIXTURES, and a session bus of our own on which the EDS services start on demand. Every
# process that bus started is ended by PID afterwards.
#   eds_session.sh FIXTURES COMMAND [ARGS...]
# Fails when dbus-daemon or the EDS services are not installed: a test that cannot run is not a pass.
set -uo pipefail
fixtures=$1
shift

for binary in dbus-daemon /usr/libexec/evolution-source-registry /usr/libexec/evolution-calendar-factory; do
    if ! command -v "$binary" >/dev/null 2>&1; then
        echo "$binary is not installed (scripts/install-deps.sh installs evolution-data-server and dbus)" >&2
        exit 1
    fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-eds.XXXXXX")
# The services inherit the bus's environment, not the client's: everything is set before the bus starts.
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_RUNTIME_DIR=$root/runtime
export GSETTINGS_BACKEND=memory GIO_USE_VFS=local LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY SESSION_MANAGER
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME/evolution/sources" "$XDG_DATA_HOME/evolution/calendar" "$XDG_CACHE_HOME" \
         "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Calendar "<uid>" is <uid>.source plus <uid>.ics as its data.
for source in "$fixtures"/*.source; do
    uid=$(basename "$source" .source)
    cp "$source" "$XDG_CONFIG_HOME/evolution/sources/"
    mkdir -p "$XDG_DATA_HOME/evolution/calendar/$uid"
    cp "$fixtures/$uid.ics" "$XDG_DATA_HOME/evolution/calendar/$uid/calendar.ics"
done

bus_pid=""
teardown() {
    if [[ -n $bus_pid ]]; then
        # The bus runs in a session of its own (setsid), and so does everything it activated.
        local pids left
        pids=$(ps -o pid= -s "$bus_pid" | tr -s ' \n' ' ')
        kill "$bus_pid" 2>/dev/null
        for _ in $(seq 1 100); do
            left=""
            for p in $pids; do
                [[ -d /proc/$p ]] && ! grep -q '^State:.*Z' "/proc/$p/status" 2>/dev/null && left="$left $p"
            done
            [[ -z $left ]] && break
            sleep 0.05
        done
        if [[ -n $left ]]; then
            echo "still running after 5 s:$left, killing them" >&2
            kill -9 $left 2>/dev/null
        fi
    fi
    rm -rf "$root"
}
trap teardown EXIT
trap 'exit 130' INT TERM

setsid dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --print-pid=1 \
    >"$root/bus.pid" 2>"$root/bus.log" &
for _ in $(seq 1 250); do
    [[ -S $XDG_RUNTIME_DIR/bus && -s $root/bus.pid ]] && break
    sleep 0.02
done
bus_pid=$(cat "$root/bus.pid" 2>/dev/null)
if [[ -z $bus_pid ]]; then
    echo "the private session bus did not start:" >&2
    cat "$root/bus.log" >&2
    exit 1
fi

"$@"
status=$?
if [[ $status -ne 0 ]]; then
    echo "--- services' log:" >&2
    grep -vE "fd limit|Activating service|Successfully activated" "$root/bus.log" >&2
fi
exit $status
