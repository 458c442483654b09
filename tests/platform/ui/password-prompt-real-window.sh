#!/usr/bin/env bash
# The password prompt on a real X server with a window manager, answered from outside as a
# user would: typed text and Enter confirm it, Escape cancels it, although the page under it
# swallows both keys. Skips (77) when Xvfb, openbox, xdotool or xprop is missing.
#
#   password-prompt-real-window.sh PROBE
set -uo pipefail
probe="$1"
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$(dirname "$0")/../../../scripts/window-manager.bash"
xvfb=""
start_xvfb || { echo "Xvfb did not start"; exit 1; }
# The test command runs the offscreen platform for every widget test; this one needs the real X server.
unset QT_QPA_PLATFORM
# The X and Qt libraries keep allocations until exit that a leak check would report as ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# The probe's page removes the working folder under $TMPDIR: a folder of the test's own.
TMPDIR="$(mktemp -d)"
export TMPDIR
wm=""
cleanup() { kill $wm "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$TMPDIR"; }
trap cleanup EXIT
start_window_manager || { echo "SKIP: openbox did not take over the screen"; exit 77; }

failures=0
# answer KEYS... : runs the probe, types into its prompt once it is shown, returns its status.
answer() {
    "$probe" "right pw" >/dev/null 2>&1 &
    local pid=$!
    # The page, then the prompt over it: the window manager gives the prompt the focus.
    local shown=0
    for _ in $(seq 100); do
        shown=$(xdotool search --onlyvisible --classname tt_password_prompt_probe 2>/dev/null | wc -l)
        [ "$shown" -ge 2 ] && break
        sleep 0.1
    done
    if [ "$shown" -lt 2 ]; then
        echo "FAIL: the prompt did not show"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 99
    fi
    sleep 0.5
    "$@"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the prompt is still open"
        kill "$pid"
        wait "$pid" 2>/dev/null
        return 98
    fi
    wait "$pid"
}

check() {
    local name="$1" want="$2"
    shift 2
    answer "$@"
    local got=$?
    if [ "$got" = "$want" ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: status $got, expected $want"
        failures=$((failures + 1))
    fi
}

check "typed and Enter" 0 sh -c 'xdotool type --delay 30 "right pw"; xdotool key Return'
check "wrong and Enter" 4 sh -c 'xdotool type --delay 30 "nope"; xdotool key Return'
check "Escape" 3 xdotool key Escape
exit $((failures > 0))
