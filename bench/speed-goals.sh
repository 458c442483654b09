#!/usr/bin/env bash
# The speed and size goals of the extract command, side by side with the peer tools in one run,
# as ratios ours / peer (below 1: we are faster or smaller). Each time is the median of REPEATS
# runs (at least 3) that take turns with the peer, as wall time and as processor time (user and
# system, children included); every command writes into an empty folder of its own.
#
#   bench/speed-goals.sh [LARGE_PDF] [PDF_FOLDER] [REPEATS]
#
#   EXE=path         the build measured (build/src/pdf-image-extractor)
#   BEFORE_EXE=path  another build, measured in the same turns: its figures and ratios are
#                    printed beside ours
#   CORES=LIST       the cores the run is pinned to (taskset -c LIST); by default the first two
#                    this process may use, when it may use more than two
#   ROWS="a b"       only these rows (names as printed), in the table's order
#
# Each row of the table is a function row_NAME below, listed in ROWS_ALL; a row measures its
# commands with `measure` and prints its line with `print_row`. A row that compares sizes
# rather than times prints its own line with `print_ratio_row`. The inputs are only read;
# outputs go to a scratch folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# The sample files beside the repository's checkout (or beside a worktree's folder).
corpus_default=../shared/corpus/sample-files
[ -d "$corpus_default" ] || corpus_default=../../shared/corpus/sample-files
large="$(realpath "${1:-$corpus_default/GeoTopo-komprimiert.pdf}")"
corpus="$(realpath "${2:-$corpus_default}")"
repeats="${3:-3}"
((repeats >= 3)) || repeats=3
exe="$(realpath "${EXE:-build/src/pdf-image-extractor}")"
before="${BEFORE_EXE:+$(realpath "$BEFORE_EXE")}"
for tool in "$exe" ${before:+"$before"} mutool pdfimages xargs taskset python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Two cores, as the figures of the goals were taken: the same whatever the machine holds.
if [ -z "${TT_SPEED_GOALS_PINNED:-}" ]; then
    allowed=$(taskset -pc $$ | sed 's/.*: //')
    cores="${CORES:-}"
    if [ -z "$cores" ]; then
        cores=$(python3 -c '
import os, sys
cpus = sorted(os.sched_getaffinity(0))
print(",".join(map(str, cpus[:2])) if len(cpus) > 2 else "")')
    fi
    if [ -n "$cores" ]; then
        export TT_SPEED_GOALS_PINNED="$cores"
        exec taskset -c "$cores" "$0" "$@"
    fi
    export TT_SPEED_GOALS_PINNED="$allowed"
fi

mapfile -d '' pdfs < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export scratch exe large corpus

# timed COMMAND...: runs the command once in a fresh, empty $scratch/out; prints its wall time
# and its processor time in seconds, to the millisecond (bash's own clock: /usr/bin/time counts
# in hundredths, too coarse for a small file).
timed() {
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    local TIMEFORMAT='%3R %3U %3S'
    # A command that fails still gets its time.
    { time (cd "$scratch/out" && "$@" >/dev/null 2>&1 || true); } 2>"$scratch/time.txt"
    tail -n 1 "$scratch/time.txt" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

# median_of FILE: the median of each column of "wall cpu" lines.
median_of() {
    local wall cpu
    wall=$(cut -d' ' -f1 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(cut -d' ' -f2 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$wall $cpu"
}

# measure OURS PEER: runs both commands (strings for bash -c, "$@" being the PDFs of the folder
# and $exe the build measured) REPEATS times, taking turns so that all meet the same load, and
# BEFORE_EXE's run of OURS among them; sets ours_t, peer_t and before_t to "wall cpu" medians.
measure() {
    local ours="$1" peer="$2" r
    : >"$scratch/ours.txt"
    : >"$scratch/peer.txt"
    : >"$scratch/before.txt"
    for ((r = 0; r < repeats; r++)); do
        exe="$exe" timed bash -c "$ours" _ "${pdfs[@]}" >>"$scratch/ours.txt"
        [ -z "$before" ] || exe="$before" timed bash -c "$ours" _ "${pdfs[@]}" >>"$scratch/before.txt"
        timed bash -c "$peer" _ "${pdfs[@]}" >>"$scratch/peer.txt"
    done
    ours_t=$(median_of "$scratch/ours.txt")
    peer_t=$(median_of "$scratch/peer.txt")
    before_t=""
    [ -z "$before" ] || before_t=$(median_of "$scratch/before.txt")
}

# print_row NAME GOAL: the line of the last measure: ours and the peer, wall and processor
# seconds, their ratios, and BEFORE_EXE's beside them.
print_row() {
    awk -v n="$1" -v g="$2" -v o="$ours_t" -v p="$peer_t" -v b="$before_t" 'BEGIN {
        split(o, a, " "); split(p, c, " ")
        line = sprintf("%-22s %8.3f %8.3f %6.2f   %8.3f %8.3f %6.2f", n, a[1], c[1], a[1] / c[1],
                       a[2], c[2], a[2] / c[2])
        if (b != "") {
            split(b, e, " ")
            line = line sprintf("   %8.3f %6.2f %6.2f", e[1], e[1] / c[1], e[2] / c[2])
        }
        printf "%s   %s\n", line, g }'
}

# print_ratio_row NAME OURS PEER GOAL [BEFORE [BEFORE_PEER]]: a row of sizes (or any other
# figures), ours and the peer's, and their ratio; BEFORE's ratio is to BEFORE_PEER when the peer
# works on BEFORE's own output (as optipng does), else to PEER.
print_ratio_row() {
    awk -v n="$1" -v o="$2" -v p="$3" -v g="$4" -v b="${5:-}" -v bp="${6:-$3}" 'BEGIN {
        line = sprintf("%-22s %8s %8s %6.3f   %8s %8s %6s", n, o, p, o / p, "", "", "")
        if (b != "")
            line = line sprintf("   %8s %6.3f %6s", b, b / bp, "")
        printf "%s   %s\n", line, g }'
}

# Loops over the folder's PDFs, one process per file, each into a folder of its own.
ours_each() { # ours_each OPTION... -- PDF...
    local options=()
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        "$exe" extract --quiet "${options[@]}" "$f" -o "$(basename "$f")"
    done
}
mutool_extract_each() {
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        (cd "$(basename "$f")" && mutool extract "$f")
    done
}
pdfimages_png_each() {
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        pdfimages -png "$f" "$(basename "$f")/img"
    done
}
mutool_draw_each() {
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        mutool draw -q -r 72 -o "$(basename "$f")/page-%d.png" "$f"
    done
}
mutool_draw_p2() {
    printf '%s\0' "$@" | xargs -0 -P 2 -I{} sh -c \
        'd=$(basename "$1"); mkdir -p "$d" && mutool draw -q -r 72 -o "$d/page-%d.png" "$1"' _ {}
}
mutool_extract_p2() {
    printf '%s\0' "$@" | xargs -0 -P 2 -I{} sh -c \
        'd=$(basename "$1"); mkdir -p "$d" && cd "$d" && mutool extract "$1"' _ {}
}
export -f ours_each mutool_extract_each pdfimages_png_each mutool_draw_each mutool_draw_p2 \
    mutool_extract_p2

row_images_png() {
    measure 'ours_each --only images -- "$@"' 'mutool_extract_each "$@"'
    print_row images_png "<= 0.8 (one process per file, vs mutool extract)"
}
row_images_original() {
    # Both copy the stored JPEGs as they are.
    measure 'ours_each --only images -f original -- "$@"' 'mutool_extract_each "$@"'
    print_row images_original "<= 0.7 (-f original, one process per file, vs mutool extract)"
}
row_images_pdfimages() {
    measure 'ours_each --only images -- "$@"' 'pdfimages_png_each "$@"'
    print_row images_pdfimages "-  (one process per file, vs pdfimages -png)"
}
row_pages_each() {
    measure 'ours_each --only pages -- "$@"' 'mutool_draw_each "$@"'
    print_row pages_each "<= 0.5 (72 dpi, one process per file, vs mutool draw -r 72)"
}
row_pages_large() {
    measure '"$exe" extract --quiet --only pages -j 2 "$large" -o .' \
        'mutool draw -q -r 72 -o page-%d.png "$large"'
    print_row pages_large "<= 0.3 ($(basename "$large"), -j 2, vs mutool draw -r 72)"
}
row_batch_images() {
    measure '"$exe" extract --quiet --only images -j 2 "$corpus" -o .' \
        'mutool_extract_p2 "$@"'
    print_row batch_images "<= 0.5 (the folder, -j 2, vs mutool extract through xargs -P 2)"
}
row_batch_pages() {
    measure '"$exe" extract --quiet --only pages -j 2 "$corpus" -o .' 'mutool_draw_p2 "$@"'
    print_row batch_pages "<= 0.5 (the folder, -j 2, vs mutool draw through xargs -P 2)"
}
row_gif_png() {
    # Ours against ours: the GIF encoder's cost over the PNG encoder's, on every picture.
    measure '"$exe" extract --quiet -f gif "$large" -o .' '"$exe" extract --quiet "$large" -o .'
    print_row gif_png "met at 1.25 ($(basename "$large"), -f gif vs -f png; peer column: PNG)"
}
# png_bytes DIR: the bytes of the PNG files under DIR.
png_bytes() {
    find "$1" -type f -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
}
# image_png_bytes BUILD DIR: the images of every PDF of the folder, as PNG, by BUILD into DIR;
# then a copy of them after optipng -o1 (which keeps a file it cannot make smaller) in DIR.opt.
# Prints the two sizes.
image_png_bytes() {
    rm -rf "$2" "$2.opt"
    mkdir -p "$2"
    "$1" extract --quiet --only images -j 2 "${pdfs[@]}" -o "$2" >/dev/null 2>&1 || true
    cp -r "$2" "$2.opt"
    find "$2.opt" -type f -name '*.png' -print0 | xargs -0 -r -P 2 -n 16 optipng -quiet -o1
    echo "$(png_bytes "$2") $(png_bytes "$2.opt")"
}
row_image_png_bytes() {
    command -v optipng >/dev/null || { echo "missing: optipng" >&2; return 1; }
    local o b=""
    read -r -a o <<<"$(image_png_bytes "$exe" "$scratch/bytes-ours")"
    [ -z "$before" ] || read -r -a b <<<"$(image_png_bytes "$before" "$scratch/bytes-before")"
    print_ratio_row image_png_bytes "${o[0]}" "${o[1]}" \
        "<= 1.03 (image PNG bytes vs the same files after optipng -o1)" ${b:+"${b[0]}" "${b[1]}"}
    rm -rf "$scratch"/bytes-*
}
# render_png_bytes BUILD DIR: the pages of every PDF at 72 dpi by BUILD, a folder per PDF under
# DIR; mutool draw -r 72's are in $scratch/bytes-mutool.
render_png_bytes() {
    rm -rf "$2"
    mkdir -p "$2"
    (cd "$2" && exe="$1" ours_each --only pages -- "${pdfs[@]}" >/dev/null 2>&1 || true)
}
# same_pages_bytes DIR: the PNG bytes of the pages under DIR and under $scratch/bytes-mutool,
# counting only the PDFs of which both made as many pages (a file one side cannot open, such
# as an encrypted one without its password, would weigh on one side alone).
same_pages_bytes() {
    python3 - "$1" "$scratch/bytes-mutool" <<'PY'
import os, sys
def sizes(d):
    return [os.path.getsize(os.path.join(d, f)) for f in os.listdir(d) if f.endswith('.png')] \
        if os.path.isdir(d) else []
ours = theirs = 0
for name in sorted(os.listdir(sys.argv[2])):
    a, b = sizes(os.path.join(sys.argv[1], name)), sizes(os.path.join(sys.argv[2], name))
    if a and len(a) == len(b):
        ours += sum(a)
        theirs += sum(b)
print(ours, theirs)
PY
}
row_render_png_bytes() {
    rm -rf "$scratch/bytes-mutool"
    mkdir -p "$scratch/bytes-mutool"
    (cd "$scratch/bytes-mutool" && mutool_draw_each "${pdfs[@]}" >/dev/null 2>&1 || true)
    local o b=""
    render_png_bytes "$exe" "$scratch/bytes-ours"
    read -r -a o <<<"$(same_pages_bytes "$scratch/bytes-ours")"
    if [ -n "$before" ]; then
        render_png_bytes "$before" "$scratch/bytes-before"
        read -r -a b <<<"$(same_pages_bytes "$scratch/bytes-before")"
    fi
    print_ratio_row render_png_bytes "${o[0]}" "${o[1]}" \
        "<= 0.95 (page-render PNG bytes vs mutool draw -r 72's)" ${b:+"${b[0]}" "${b[1]}"}
    rm -rf "$scratch"/bytes-*
}
row_wizard_thumbnails() {
    # A real window under Xvfb and openbox, read through the accessibility bus, in turns with
    # the peer: bench/wizard-thumbnails.sh, on a 352-page book it makes from the sample files.
    local medians
    if ! medians=$(MEDIANS=1 BEFORE_EXE="$before" bench/wizard-thumbnails.sh "$exe" "" \
        "$repeats" 2>&1); then
        printf '%-22s %s\n' wizard_thumbnails "(not measured: $(tail -n 1 <<<"$medians"))"
        return
    fi
    ours_t=$(awk '$1 == "ours" { print $2, $3 }' <<<"$medians")
    peer_t=$(awk '$1 == "peer" { print $2, $3 }' <<<"$medians")
    before_t=$(awk '$1 == "before" { print $2, $3 }' <<<"$medians")
    print_row wizard_thumbnails "<= 1.3 (a 352-page book's thumbnails shown, vs mutool draw -r 72)"
}
row_startup() {
    # The smallest PDF of the folder, ten processes in a row: what a process costs beyond the
    # work, which a folder of small files pays per file.
    local smallest
    smallest=$(ls -S "${pdfs[@]}" | tail -n 1)
    export smallest
    # Each process into a folder of its own, as one process per file does: in a shared one,
    # each would first try the names the ones before it took.
    measure 'for i in 1 2 3 4 5 6 7 8 9 10; do "$exe" extract --quiet --only images "$smallest" -o "r$i"; done' \
        'for i in 1 2 3 4 5 6 7 8 9 10; do mkdir "r$i" && (cd "r$i" && mutool extract "$smallest"); done'
    print_row startup "-  (10 x $(basename "$smallest"), images, vs mutool extract)"
}

ROWS_ALL="images_png images_original images_pdfimages pages_each pages_large batch_images
batch_pages gif_png image_png_bytes render_png_bytes wizard_thumbnails startup"
rows="${ROWS:-$ROWS_ALL}"

header=$(printf '%-22s %8s %8s %6s   %8s %8s %6s' work ours_s peer_s ratio ours_cpu peer_cpu ratio)
[ -z "$before" ] || header+=$(printf '   %8s %6s %6s' before_s ratio cpu_rt)
printf '%s   %s\n' "$header" goal
for name in $ROWS_ALL; do
    case " $(echo $rows) " in *" $name "*) "row_$name" ;; esac
done
echo "(median of $repeats, taking turns; cores ${TT_SPEED_GOALS_PINNED}; $(basename "$large"), ${#pdfs[@]} PDFs in $corpus; wall seconds, then processor seconds${before:+; before: $before})"
