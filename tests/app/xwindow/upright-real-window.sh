#!/usr/bin/env bash
# "Turn pictures upright" on the save page of the real wizard, on a real X server with a window
# manager: ticked through the accessibility bus as a user ticks it, the saved picture is the
# one the page shows. Skips (77) when a tool it needs is missing.
#
#   upright-real-window.sh PROGRAM [SCREENSHOT-FOLDER]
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
require_accessible_display identify
start_accessible_display
work="$(mktemp -d "${TMPDIR:-/tmp}/tt-upright-XXXXXX")"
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
mkdir -p "$files" "$work/tmp" "$work/run"
chmod 700 "$work/run"
# A 3 x 1 image drawn a quarter turn clockwise: shown 1 pixel wide and 3 high.
python3 - "$files/turned.pdf" <<'PY'
import sys
content = b"q 0 -30 10 0 20 60 cm /I Do Q"
pixels = bytes([0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90])
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
        b"<< /I 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>stream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Length 9 >>stream\n" + pixels + b"\nendstream"]
pdf, offsets = b"%PDF-1.4\n", []
for i, body in enumerate(objs):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
open(sys.argv[1], "wb").write(pdf)
PY

# --wizard with the folder opens the file list page with the file listed; Next leads to the
# save page, where the pictures go beside the PDF.
if TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 timeout 150 dbus-run-session -- \
    "$here/upright-real-window.sh" --session "$program" "$files" \
    wait "$files/turned.pdf" press Next wait "Turn pictures upright" \
    check "Save output files in original PDF files folder" \
    check "Turn pictures upright" shot "$(shot upright-ticked)" \
    unselected "images only" check "images only" selected "images only" \
    unselected "pages and images" unselected "pages only" \
    press Save wait "Open folder" shot "$(shot upright-saved)"; then
    size="$(identify -format '%wx%h' "$files/turned-image-0005.png" 2>&1)"
    # "images only", chosen through the bus, is what the run used: no page was saved.
    if [ "$size" = "1x3" ] && ! ls "$files" | grep -q -- -page-; then
        echo "ok: the picture saved with \"Turn pictures upright\" is the one the page shows"
        exit 0
    fi
    echo "the saved picture is $size, not 1x3; the folder holds: $(ls "$files")"
fi
echo "FAIL: \"Turn pictures upright\" saves the picture the page shows"
exit 1
