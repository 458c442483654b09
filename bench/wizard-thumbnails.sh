#!/usr/bin/env bash
# The wizard's extraction page on a real X server with a window manager (Xvfb, openbox) against
# mutool draw -r 72 of the same file's pages, side by side in one run, as the ratio ours / peer.
# Each run of ours starts the wizard with the file on its start page, presses Next through the
# accessibility bus and waits until the page shows its count (bench/wizard-thumbnails.py): the
# seconds from the press to the count, page renders and image thumbnails all made. The peer
# writes every page as a PNG file into an empty folder. Both take turns, REPEATS times each
# (3), pinned to the same two cores when the machine has more; the medians are printed.
#
#   bench/wizard-thumbnails.sh [EXE] [PDF] [REPEATS]
#
# Without a PDF, a book of 352 pages is made from the sample files with qpdf (the 117 pages
# of GeoTopo-komprimiert.pdf three times and minimal-document.pdf). With ROW=1 only one line is
# printed, in bench/speed-goals.sh's columns (wall seconds; no processor times).
set -euo pipefail
cd "$(dirname "$0")/.."
here="$(pwd)/bench"
exe="$(realpath "${1:-build/src/pdf-image-extractor}")"
repeats="${3:-3}"
samples=../shared/corpus/sample-files

for tool in Xvfb openbox xprop dbus-run-session mutool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing: at-spi2-core" >&2; exit 1; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "missing: python3-pyatspi" >&2; exit 1; }

scratch=$(mktemp -d)
source scripts/window-manager.bash
xvfb="" wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ -n "${2:-}" ]; then
    pdf="$(realpath "$2")"
else
    command -v qpdf >/dev/null || { echo "missing: qpdf" >&2; exit 1; }
    pdf="$scratch/book-352-pages.pdf"
    qpdf --empty --pages "$samples/GeoTopo-komprimiert.pdf" "$samples/GeoTopo-komprimiert.pdf" \
        "$samples/GeoTopo-komprimiert.pdf" "$samples/minimal-document.pdf" -- "$pdf"
fi

# Two cores when the machine has more: the last two it offers this process.
pin=()
mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if [ "${#cpus[@]}" -gt 2 ]; then
    pin=(taskset -c "${cpus[-2]},${cpus[-1]}")
fi

start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
start_window_manager || { echo "openbox did not take over the screen" >&2; exit 1; }
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# ours_once: one run of the wizard in a session bus of its own; prints "seconds count".
ours_once() {
    local home="$scratch/home"
    rm -rf "$home"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PDF_IMAGE_EXTRACTOR_LOG=/dev/null \
        timeout 900 dbus-run-session -- bash -c '
            /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
            "$@" --wizard "$PDF" >/dev/null 2>&1 &
            program=$!
            /usr/bin/python3 "$DRIVER"
            status=$?
            kill "$program" 2>/dev/null
            wait "$program" 2>/dev/null
            exit $status' _ "${pin[@]}" "$exe" 2>/dev/null
}
export PDF="$pdf" DRIVER="$here/wizard-thumbnails.py"

peer_once() {
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    /usr/bin/time -f '%e' -o "$scratch/time.txt" "${pin[@]}" \
        mutool draw -q -r 72 -o "$scratch/out/page-%d.png" "$pdf" >/dev/null 2>&1 || true
    tail -n 1 "$scratch/time.txt"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$scratch/ours.txt"
: >"$scratch/peer.txt"
count=""
for ((r = 0; r < repeats; r++)); do
    line=$(ours_once) || { echo "the wizard's run failed: $line" >&2; exit 1; }
    echo "${line% *}" >>"$scratch/ours.txt"
    count="${line#* }"
    peer_once >>"$scratch/peer.txt"
done
ours=$(median <"$scratch/ours.txt")
peer=$(median <"$scratch/peer.txt")
if [ "${ROW:-0}" = 1 ]; then
    awk -v o="$ours" -v p="$peer" 'BEGIN {
        printf "%-14s %8.3f %8.3f %6.2f\n", "wizard", o, p, o / p }'
else
    echo "ours (count $count): $(tr '\n' ' ' <"$scratch/ours.txt")"
    echo "mutool draw -r 72:  $(tr '\n' ' ' <"$scratch/peer.txt")"
    awk -v o="$ours" -v p="$peer" -v f="$(basename "$pdf")" -v n="$repeats" -v c="${pin[*]:-no pinning}" \
        'BEGIN { printf "wizard thumbnails shown / mutool draw -r 72: %.3f / %.3f s = %.2f (%s; median of %d; %s)\n", o, p, o / p, f, n, c }'
fi
