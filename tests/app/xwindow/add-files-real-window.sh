#!/usr/bin/env bash
# Names typed into the file list page's add-files dialog, on a real X server with a window
# manager: typed with the keyboard, the page's answers read from the accessibility bus as the
# user is shown them. Skips (77) when a tool it needs is missing.
#
#   add-files-real-window.sh PROGRAM [SCREENSHOT-FOLDER]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
driver="$here/wizard-accessible.py"
source "$here/accessible-display.bash"

if [ "${1:-}" = "--session" ]; then
    # Inside a session bus of its own: the accessibility bus, the program, its steps.
    shift
    program="$1" folder="$2"
    shift 2
    wizard=("$program" --wizard "$folder")
    drive_wizard "$TMPDIR/terminal" "$@"
    exit
fi

program="$(realpath "$1")"
shots="${2:-}"
require_accessible_display
start_accessible_display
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
