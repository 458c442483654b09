#!/usr/bin/env bash
# What the wizard says of a file it cannot use, on a real X server with a window manager, read
# from the accessibility bus as the user is shown it. The program runs as an unprivileged user
# (nobody, when the test runs as root), so that a file without read permission is refused to
# it as to any user. Skips (77) when a tool it needs is missing.
#
#   reasons-real-window.sh PROGRAM [SCREENSHOT-FOLDER]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
driver="$here/wizard-accessible.py"
source "$here/accessible-display.bash"

if [ "${1:-}" = "--session" ]; then
    # Inside the test user's own session bus: the accessibility bus, the program, its steps.
    shift
    program="$1" arguments="$2"
    shift 2
    read -ra given <<<"$arguments"
    wizard=("$program" --wizard "${given[@]}")
    drive_wizard "$HOME/terminal" "$@"
    exit
fi

program="$(realpath "$1")"
shots="${2:-}"
require_accessible_display setpriv
start_accessible_display
# Under /tmp, which every user can enter, whatever TMPDIR the test was given.
work="$(mktemp -d /tmp/tt-reasons-XXXXXX)"
chmod 755 "$work"
wm=""
cleanup() {
    kill $wm "$xvfb" 2>/dev/null
    wait 2>/dev/null
    chmod -R u+rwX "$work"
    rm -rf "$work"
}
trap cleanup EXIT
start_window_manager || { echo "SKIP: openbox did not take over the screen"; exit 77; }

# As root, the program runs as nobody: root reads every file whatever its mode.
# The program (with its wizard module) and these scripts are copied where that user can reach
# them: the build may lie in a folder only root may enter.
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    mkdir "$work/bin"
    cp "$program" "$(dirname "$program")"/*.so "$here/reasons-real-window.sh" "$driver" \
        "$here/accessible-display.bash" "$work/bin/" 2>/dev/null
    chmod -R a+rX "$work/bin"
    program="$work/bin/$(basename "$program")"
    here="$work/bin"
fi
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$home"
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    chmod 777 "$shots"
fi

files="$work/files"
mkdir -p "$files/x.pdf" "$files/shut" "$files/folder/deeper"
pdf='%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj
trailer << /Root 1 0 R >>
%%EOF
'
printf '%s' "$pdf" >"$files/unreadable.pdf"
printf '%s' "$pdf" >"$files/shut/inside.pdf"
printf '%s' "$pdf" >"$files/folder/a.pdf"
printf '%s' "$pdf" >"$files/folder/deeper/b.pdf"
chmod 000 "$files/unreadable.pdf" "$files/shut"

failures=0
# walk NAME "FILE..." STEP... : starts the program with --wizard FILE... as the test user and
# runs the steps through the accessibility bus.
walk() {
    local name="$1" given="$2"
    shift 2
    if "${as_user[@]}" env HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home/run" \
        DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        ASAN_OPTIONS="$ASAN_OPTIONS" PATH="$PATH" \
        timeout 120 dbus-run-session -- "$here/reasons-real-window.sh" --session "$program" \
        "$given" "$@"; then
        echo "ok: $name"
    else
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}
shot() { [ -n "$shots" ] && echo "$shots/$1.png"; }

# The single road: each path typed into the start page, then Next. The start page tells the
# cause in the command line's words and stays.
walk "the single road names the cause" "" \
    settext "$files/unreadable.pdf" press Next \
    wait "Cannot open \"$files/unreadable.pdf\": Permission denied" \
    shot "$(shot no-permission)" press OK \
    settext "$files/shut/inside.pdf" press Next \
    wait "Cannot open \"$files/shut/inside.pdf\": Permission denied" \
    shot "$(shot inside-a-shut-folder)" press OK \
    settext "$files/x.pdf" press Next \
    wait "\"$files/x.pdf\" is a folder, not a PDF file." \
    shot "$(shot folder-named-pdf)" press OK \
    windows 1

# --wizard with a folder and a missing file: the file list page, the folder searched, the
# missing file named.
walk "--wizard takes a folder and names a missing file" "$files/folder $files/missing.pdf" \
    wait "Cannot open \"$files/missing.pdf\": No such file or directory" \
    shot "$(shot wizard-folder-and-missing)" press OK \
    wait "$files/folder/a.pdf" wait "$files/folder/deeper/b.pdf" \
    shot "$(shot wizard-folder-listed)"

exit $((failures > 0))
