#!/usr/bin/env bash
# The wizard's extraction page on a real X server with a window manager (Xvfb, openbox) against
# mutool draw -r 72 of the same file's pages, side by side in one run, as the ratio ours / peer.
# Each run of ours starts the wizard with the file on its start page, presses Next through the
# accessibility bus and waits until the page shows its count (bench/wizard-thumbnails.py): the
# seconds from the press to the count, page renders and image thumbnails all made, and the
# processor time the program had taken by then (its start included). The peer writes every
# page as a PNG file into an empty folder. They take turns, REPEATS times each (3), and the
# medians are printed. Both are pinned to the same two cores when this process may use more.
#
#   bench/wizard-thumbnails.sh [EXE] [PDF] [REPEATS]
#
#   BEFORE_EXE=path  another build, measured in the same turns
#   MEDIANS=1        prints only "ours WALL CPU", "peer WALL CPU" and (with BEFORE_EXE)
#                    "before WALL CPU", for bench/speed-goals.sh
#
# Without a PDF, a book of 352 pages is made from the sample files with qpdf (the 117 pages
# of GeoTopo-komprimiert.pdf three times and minimal-document.pdf).
set -euo pipefail
cd "$(dirname "$0")/.."
here="$(pwd)/bench"
exe="$(realpath "${1:-build/src/pdf-image-extractor}")"
before="${BEFORE_EXE:+$(realpath "$BEFORE_EXE")}"
repeats="${3:-3}"
samples=../shared/corpus/sample-files
[ -d "$samples" ] || samples=../../shared/corpus/sample-files

# The program and the peer run pinned to two cores when this process may use more; the X
# server, the window manager and the accessibility bus that measure it stay beside them, so
# that reading the page costs the program nothing but its own answers. Under bench/speed-goals.sh,
# which pins itself, its two cores are taken and the rest runs on every core the machine gives.
if [ -n "${TT_SPEED_GOALS_PINNED:-}" ] && [ -z "${TT_WIZARD_BENCH_WIDE:-}" ]; then
    export TT_WIZARD_BENCH_WIDE=1
    wide=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/1/status 2>/dev/null || true)
    [ -z "$wide" ] || exec taskset -c "$wide" "$0" "$@"
fi
pin=()
cores="${TT_SPEED_GOALS_PINNED:-}"
[ -n "$cores" ] || cores=$(python3 -c '
import os
cpus = sorted(os.sched_getaffinity(0))
print(",".join(map(str, cpus[-2:])) if len(cpus) > 2 else "")')
[ -z "$cores" ] || pin=(taskset -c "$cores")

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

pinned="${cores:-not pinned}"
start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
start_window_manager || { echo "openbox did not take over the screen" >&2; exit 1; }
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# ours_once EXE: one run of the wizard in a session bus of its own; prints "wall cpu count".
ours_once() {
    local home="$scratch/home"
    rm -rf "$home"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PDF_IMAGE_EXTRACTOR_LOG=/dev/null \
        timeout 900 dbus-run-session -- bash -c '
            /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
            "${@:2}" "$1" --wizard "$PDF" >/dev/null 2>&1 &
            program=$!
            shown=$(/usr/bin/python3 "$DRIVER")
            status=$?
            # The processor time of every thread so far, in clock ticks.
            ticks=$(awk "{ print \$14 + \$15 }" "/proc/$program/stat" 2>/dev/null || echo 0)
            kill "$program" 2>/dev/null
            wait "$program" 2>/dev/null
            [ "$status" = 0 ] || { echo "$shown"; exit 1; }
            set -- $shown
            echo "$1 $(awk -v t="$ticks" -v h="$(getconf CLK_TCK)" "BEGIN { printf \"%.3f\", t / h }") $2"
            ' _ "$1" "${pin[@]}" 2>/dev/null
}
export PDF="$pdf" DRIVER="$here/wizard-thumbnails.py"

peer_once() {
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    /usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" "${pin[@]}" \
        mutool draw -q -r 72 -o "$scratch/out/page-%d.png" "$pdf" >/dev/null 2>&1 || true
    tail -n 1 "$scratch/time.txt" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

# median_of FILE: the median of each of the first two columns.
median_of() {
    local wall cpu
    wall=$(cut -d' ' -f1 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(cut -d' ' -f2 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$wall $cpu"
}

: >"$scratch/ours.txt"
: >"$scratch/before.txt"
: >"$scratch/peer.txt"
count=""
for ((r = 0; r < repeats; r++)); do
    line=$(ours_once "$exe") || { echo "the wizard's run failed: $line" >&2; exit 1; }
    echo "$line" >>"$scratch/ours.txt"
    count="${line##* }"
    if [ -n "$before" ]; then
        line=$(ours_once "$before") || { echo "the other build's run failed: $line" >&2; exit 1; }
        echo "$line" >>"$scratch/before.txt"
    fi
    peer_once >>"$scratch/peer.txt"
done
ours=$(median_of "$scratch/ours.txt")
peer=$(median_of "$scratch/peer.txt")
if [ "${MEDIANS:-0}" = 1 ]; then
    echo "ours $ours"
    echo "peer $peer"
    [ -z "$before" ] || echo "before $(median_of "$scratch/before.txt")"
    exit 0
fi
echo "ours (count $count), wall and processor seconds: $(cut -d' ' -f1,2 "$scratch/ours.txt" | tr '\n' ';')"
[ -z "$before" ] || echo "before: $(cut -d' ' -f1,2 "$scratch/before.txt" | tr '\n' ';')"
echo "mutool draw -r 72: $(tr '\n' ';' <"$scratch/peer.txt")"
awk -v o="$ours" -v p="$peer" -v f="$(basename "$pdf")" -v n="$repeats" -v c="$pinned" 'BEGIN {
    split(o, a, " "); split(p, b, " ")
    printf "wizard thumbnails shown / mutool draw -r 72: %.3f / %.3f s = %.2f, processor %.3f / %.3f s = %.2f (%s; median of %d; cores %s)\n",
        a[1], b[1], a[1] / b[1], a[2], b[2], a[2] / b[2], f, n, c }'
if [ -n "$before" ]; then
    awk -v o="$(median_of "$scratch/before.txt")" -v p="$peer" 'BEGIN {
        split(o, a, " "); split(p, b, " ")
        printf "before: %.3f s = %.2f, processor %.3f s = %.2f\n", a[1], a[1] / b[1], a[2], a[2] / b[2] }'
fi
