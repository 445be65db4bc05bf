#!/usr/bin/env bash
# Starts or stops the private desktop session the desktop tests run in: an X server, a window manager,
# a session bus with the accessibility bus, and a sound server with a "speakers" sink and a "mic"
# source. Nothing in it is shared with the machine: the display number is the X server's own choice,
# and every socket lives in a private folder.
#   session.sh start <env file>   writes KEY=VALUE lines (DISPLAY, DBUS_SESSION_BUS_ADDRESS, …) there
#   session.sh stop <env file>    ends every process of the session and checks that none is left
set -uo pipefail

usage() { echo "usage: session.sh start|stop <env file>" >&2; exit 2; }
[ $# -eq 2 ] || usage
action="$1"
envfile="$2"

fail() { echo "desktop session: $*" >&2; exit 1; }

# Every server of a session, and whatever it starts, carries the session's folder in a variable of its
# own; the tests' processes do not (the env file leaves it out).
session_processes() { # folder
    local environ pid state
    for environ in $(grep -lzxF "KESSA_DESKTOP_SESSION=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid="${environ#/proc/}"
        pid="${pid%/environ}"
        state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
        # This machine's first process may not reap: a zombie has ended.
        [ -n "$state" ] && [ "$state" != "Z" ] && echo "$pid"
    done
}

stop_session() { # folder
    local folder="$1" left tries pid
    [ -d "$folder" ] || return 0
    if [ -f "$folder/pids" ]; then
        while read -r pid; do kill -TERM "$pid" 2>/dev/null; done <"$folder/pids"
    fi
    # The accessibility registry is started by the bus and ends with it, a moment later.
    for tries in $(seq 50); do
        left=$(session_processes "$folder")
        [ -z "$left" ] && break
        [ "$tries" = 30 ] && kill -TERM $left 2>/dev/null
        sleep 0.1
    done
    left=$(session_processes "$folder")
    if [ -n "$left" ]; then
        kill -KILL $left 2>/dev/null
        sleep 0.2
        left=$(session_processes "$folder")
    fi
    rm -rf "$folder"
    [ -z "$left" ] || fail "processes still running after the stop: $left"
}

if [ "$action" = stop ]; then
    [ -f "$envfile" ] || exit 0
    folder=$(sed -n 's/^XDG_RUNTIME_DIR=//p' "$envfile")
    rm -f "$envfile"
    stop_session "$folder"
    echo "desktop session stopped"
    exit 0
fi
[ "$action" = start ] || usage

# A session left by an interrupted run is stopped first.
[ -f "$envfile" ] && "$0" stop "$envfile"

folder=$(mktemp -d "${TMPDIR:-/tmp}/kessa-desktop.XXXXXXXX") || fail "no private folder"
chmod 700 "$folder"
export XDG_RUNTIME_DIR="$folder" KESSA_DESKTOP_SESSION="$folder"
export HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_DATA_HOME="$folder/home/.local/share"
export XDG_CACHE_HOME="$folder/home/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS PULSE_SERVER WAYLAND_DISPLAY
trap 'stop_session "$folder"; exit 1' ERR
started() { echo "$1" >>"$folder/pids"; }
# The servers are started in a session of their own with their output in files, so that nothing
# holds ctest's pipes once this script ends.
background() { # log name, command…
    local log="$folder/$1.log"
    shift
    setsid "$@" </dev/null >"$log" 2>&1 &
    started $!
}
wait_for() { # what, test command…
    local what="$1" tries
    shift
    # Up to half a minute each: on a loaded two-processor machine the window manager alone has taken
    # longer than five seconds.
    for tries in $(seq 600); do
        "$@" && return 0
        sleep 0.05
    done
    stop_session "$folder"
    fail "$what did not come up"
}

# X server, display number of its own choosing.
exec 3>"$folder/display"
setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 </dev/null >"$folder/xvfb.log" 2>&1 &
started $!
exec 3>&-
wait_for "the X server" test -s "$folder/display"
export DISPLAY=":$(head -n1 "$folder/display")"

dbus_output=$(dbus-daemon --session --fork --print-pid=1 --print-address=1 --nopidfile \
    --address="unix:path=$folder/bus" </dev/null 2>"$folder/dbus.log") || { stop_session "$folder"; fail "no session bus"; }
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$dbus_output")
started "$(sed -n 2p <<<"$dbus_output")"

# The window manager binds no keys: its default bindings hold Alt+Space and others that the tests grab.
cat >"$folder/openbox.xml" <<'OPENBOX'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>
OPENBOX
background openbox openbox --sm-disable --config-file "$folder/openbox.xml"
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'

background at-spi /usr/libexec/at-spi-bus-launcher --launch-immediately
wait_for "the accessibility bus" sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1'
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

mkdir -p "$folder/pulse"
cat >"$folder/pulse/default.pa" <<PA
load-module module-native-protocol-unix socket=$folder/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=vmic sink_properties=device.description=Virtual-microphone
load-module module-remap-source source_name=mic master=vmic.monitor source_properties=device.description=Microphone
set-default-sink speakers
set-default-source mic
PA
export PULSE_RUNTIME_PATH="$folder/pulse" PULSE_STATE_PATH="$folder/pulse"
background pulseaudio pulseaudio --daemonize=no -n -F "$folder/pulse/default.pa" --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --log-target=stderr
export PULSE_SERVER="unix:$folder/pulse/native"
wait_for "the sound server" sh -c 'pactl info >/dev/null 2>&1'

cat >"$envfile.partial" <<ENV
XDG_RUNTIME_DIR=$folder
DISPLAY=$DISPLAY
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
PULSE_SERVER=$PULSE_SERVER
HOME=$HOME
XDG_CONFIG_HOME=$XDG_CONFIG_HOME
XDG_DATA_HOME=$XDG_DATA_HOME
XDG_CACHE_HOME=$XDG_CACHE_HOME
ENV
mv "$envfile.partial" "$envfile"
echo "desktop session started on $DISPLAY"
