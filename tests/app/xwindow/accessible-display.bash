# The set-up that the real-window scripts reading the wizard through the accessibility bus
# share. Sourced; the script sets `driver` (its steps' Python driver) before calling these.

# Skips the test (77) when Xvfb, openbox, xdotool, the accessibility bus or one of the tools
# given is missing.
require_accessible_display() {
    local tool
    for tool in Xvfb openbox xdotool xprop dbus-run-session "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
}

# An X server of the test's own, its process in `xvfb`, and Qt sent to it rather than to the
# offscreen platform the unit tests use.
start_accessible_display() {
    source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/window-manager.bash"
    xvfb=""
    start_xvfb || { echo "Xvfb did not start"; exit 1; }
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Inside a session bus: starts the accessibility bus, then the command in the array `wizard`
# with its output in LOG, then the driver with the steps given. The program's output is shown
# when a step fails; returns the driver's status.
#
#   drive_wizard LOG STEP...
drive_wizard() {
    local log="$1" pid status
    shift
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    "${wizard[@]}" >"$log" 2>&1 &
    pid=$!
    /usr/bin/python3 "$driver" "$@"
    status=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$status" = 0 ] || cat "$log"
    return "$status"
}
