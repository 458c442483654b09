#!/usr/bin/env bash
# Names typed into the file list page's add-files dialog, on a real X server with a window
# manager: typed with the keyboard, the page's answers read from the accessibility bus as the
# user is shown them. Skips (77) when a tool it needs is missing.
#
#   add-files-real-window.sh PROGRAM [SCREENSHOT-FOLDER]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
driver="$here/wizard-accessible.py"

if [ "${1:-}" = "--session" ]; then
    # Inside a session bus of its own: the accessibility bus, the program, its steps.
    shift
    program="$1" folder="$2"
    shift 2
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    "$program" --wizard "$folder" >"$TMPDIR/terminal" 2>&1 &
    pid=$!
    /usr/bin/python3 "$driver" "$@"
    status=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$status" = 0 ] || cat "$TMPDIR/terminal"
    exit "$status"
fi

program="$(realpath "$1")"
shots="${2:-}"
for tool in Xvfb openbox xdotool xprop dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }

source "$here/../../../scripts/window-manager.bash"
xvfb=""
start_xvfb || { echo "Xvfb did not start"; exit 1; }
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work="$(mktemp -d "${TMPDIR:-/tmp}/tt-add-files-XXXXXX")"
wm=""
cleanup() {
    kill $wm "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_window_manager || { echo "SKIP: openbox did not take over the screen"; exit 77; }
[ -n "$shots" ] && mkdir -p "$shots"
shot() { [ -n "$shots" ] && echo "$shots/$1.png"; }

files="$work/files"
mkdir -p "$files/listed" "$files/sub" "$work/tmp" "$work/run"
chmod 700 "$work/run"
printf '%%PDF-1.4\n%%%%EOF\n' >"$files/listed/first.pdf"
printf '%%PDF-1.4\n%%%%EOF\n' >"$files/sub/c.pdf"

# --wizard with a folder opens the file list page with the folder searched; then Add files,
# and each name typed over whatever the name box holds, then Enter.
if TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 timeout 150 dbus-run-session -- \
    "$here/add-files-real-window.sh" --session "$program" "$files/listed" \
    wait "$files/listed/first.pdf" \
    press "Add files" windows 2 focused text key ctrl+a type "$files/missing.pdf" key Return \
    wait "Selected file is not valid." shot "$(shot typed-missing-name)" press OK \
    windows 1 press "Add files" windows 2 focused text key ctrl+a type "$files/sub" key Return \
    wait "c.pdf" absent "Selected file is not valid." windows 2 \
    shot "$(shot typed-folder-entered)" \
    focused text key ctrl+a type "c.pdf" key Return windows 1 wait "$files/sub/c.pdf" \
    shot "$(shot typed-name-in-entered-folder)" \
    press "Add files" windows 2 focused text key ctrl+a type "$files/sub/c.pdf" key Return \
    wait "$files/sub/c.pdfalready exist in the list." shot "$(shot typed-duplicate)" \
    press OK windows 1; then
    echo "ok: names typed into the add-files dialog meet the page's admission"
    exit 0
fi
echo "FAIL: names typed into the add-files dialog meet the page's admission"
exit 1
