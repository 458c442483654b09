#!/usr/bin/env bash
# A second copy of the wizard of the same user, on a real X server with a window manager: the
# first copy runs in a login session ($XDG_RUNTIME_DIR set), the second comes without one (su,
# cron, ssh), with the same temporary folder or another. The second shows "Another instance of
# application is already running", read from the accessibility bus, and ends; the first copy's
# working folder keeps what it holds. As root, the same again while another user (nobody) holds
# the guard's socket name and has planted every fixed name of the working folder.
# Skips (77) when a tool it needs is missing.
#
#   second-copy-real-window.sh PROGRAM [SCREENSHOT-FOLDER]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
driver="$here/wizard-accessible.py"
source "$here/accessible-display.bash"
message="Another instance of application is already running"

if [ "${1:-}" = "--session" ]; then
    # Inside a session bus of its own: the accessibility bus, the copies, their steps.
    shift
    program="$1" tmp="$2" other="$3" runtime="$4" working="$5" shots="$6"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    steps() { /usr/bin/python3 "$driver" "$@"; }
    shot() { [ -n "$shots" ] && echo "$shots/$1.png"; }
    fail() {
        echo "FAIL: $*"
        cat "$tmp/first.log" "$tmp"/second-*.log 2>/dev/null
        kill "$first" 2>/dev/null
        exit 1
    }
    TMPDIR="$tmp" XDG_RUNTIME_DIR="$runtime" "$program" --wizard >"$tmp/first.log" 2>&1 &
    first=$!
    steps windows 1 || fail "the first copy shows no start page"
    # What a run of the first copy has in its working folder.
    [ -d "$working" ] || fail "the first copy's working folder $working is missing"
    echo scratch >"$working/tmp.png"

    n=0
    for second_tmp in "$tmp" "$other"; do
        n=$((n + 1))
        env -u XDG_RUNTIME_DIR TMPDIR="$second_tmp" "$program" --wizard \
            >"$tmp/second-$n.log" 2>&1 &
        second=$!
        steps wait "$message" windows 2 shot "$(shot "second-copy-$n")" press OK ||
            fail "the second copy (TMPDIR=$second_tmp) was not refused"
        for _ in $(seq 100); do
            kill -0 "$second" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$second" 2>/dev/null && fail "the second copy still runs after its message"
        wait "$second"
        [ "$(cat "$working/tmp.png" 2>/dev/null)" = scratch ] ||
            fail "the first copy's working folder lost its file"
        kill -0 "$first" 2>/dev/null || fail "the first copy has ended"
        steps windows 1 || fail "the first copy no longer shows its page alone"
    done
    kill "$first" 2>/dev/null
    wait "$first" 2>/dev/null
    exit 0
fi

program="$(realpath "$1")"
shots="${2:-}"
require_accessible_display
start_accessible_display
# Under /tmp, which another user can enter, whatever TMPDIR the test was given.
work="$(mktemp -d /tmp/tt-second-copy-XXXXXX)"
chmod 755 "$work"
wm="" planter=""
cleanup() {
    kill $wm $planter "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_window_manager || { echo "SKIP: openbox did not take over the screen"; exit 77; }
[ -n "$shots" ] && mkdir -p "$shots"

failures=0
# walk NAME WORKING-FOLDER-OF-THE-FIRST-COPY SHOT-FOLDER
walk() {
    local name="$1" working="$2" walk_shots="$3"
    [ -n "$walk_shots" ] && mkdir -p "$walk_shots"
    if QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 timeout 150 dbus-run-session -- \
        "$here/second-copy-real-window.sh" --session "$program" "$tmp" "$other" "$runtime" \
        "$working" "$walk_shots"; then
        echo "ok: $name"
    else
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}
fresh() {
    rm -rf "$work/tmp" "$work/other" "$work/run"
    tmp="$work/tmp" other="$work/other" runtime="$work/run"
    # Temporary folders as /tmp is: every user may make things in them.
    mkdir -p "$tmp" "$other" "$runtime"
    chmod 1777 "$tmp" "$other"
    chmod 700 "$runtime"
}

fresh
walk "a second copy without XDG_RUNTIME_DIR is refused and leaves the first one's folder" \
    "$tmp/OrluPDFExt2" "${shots:+$shots/plain}"

if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    fresh
    uid="$(id -u)"
    socket="pdf-image-extractor-$uid-:${DISPLAY#*:}"
    socket="${socket%.*}"
    # nobody takes the socket's name and plants the working folder's fixed names in both
    # temporary folders, then waits to be ended.
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import os, socket, sys, time
for folder in sys.argv[2:]:
    os.mkdir(folder, 0o777)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0" + sys.argv[1])
s.listen(8)
print("planted", flush=True)
time.sleep(600)
' "$socket" "$tmp/OrluPDFExt2" "$tmp/OrluPDFExt2-$uid" "$tmp/pdf-image-extractor-$uid" \
        "$other/OrluPDFExt2" "$other/OrluPDFExt2-$uid" >"$work/planter.log" 2>&1 &
    planter=$!
    for _ in $(seq 100); do
        grep -q planted "$work/planter.log" 2>/dev/null && break
        sleep 0.1
    done
    if grep -q planted "$work/planter.log"; then
        # The first copy then works in its runtime folder, a second would in one of its own.
        walk "a second copy is refused while another user holds the socket's name and the folders" \
            "$runtime/OrluPDFExt2" "${shots:+$shots/planted}"
        leftover=$(find "$tmp" "$other" -maxdepth 1 -name 'OrluPDFExt2-??????' | head -n 1)
        if [ -n "$leftover" ]; then
            echo "FAIL: a refused copy left a working folder of its own: $leftover"
            failures=$((failures + 1))
        fi
    else
        echo "FAIL: the planter did not start"
        cat "$work/planter.log"
        failures=$((failures + 1))
    fi
    kill "$planter" 2>/dev/null
    wait "$planter" 2>/dev/null
    planter=""
else
    echo "skipped: planting as another user needs root and setpriv"
fi

exit $((failures > 0))
