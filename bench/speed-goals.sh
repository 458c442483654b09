#!/usr/bin/env bash
# The extract command against mutool, side by side in one run, as ratios ours / peer (below 1:
# we are faster). Each figure is the median of REPEATS runs that take turns with the peer, as
# wall time and as processor time; both sides write PNG files into an empty folder of their own.
#
#   pages:         the pages of one large PDF, one process each:
#                  extract --only pages (its own -j)  vs  mutool draw -r 72 -o page-%d.png
#   images:        every PDF of the folder, one process per file:
#                  extract --only images (its own -j) vs  mutool extract
#   batch pages:   the whole folder, two at a time:
#                  extract --only pages -j 2 FOLDER    vs  mutool draw -r 72 through xargs -P 2
#   batch images:  the whole folder, two at a time:
#                  extract --only images -j 2 FOLDER   vs  mutool extract through xargs -P 2
#
#   bench/speed-goals.sh [LARGE_PDF] [PDF_FOLDER] [REPEATS]
#
# The inputs are only read; outputs go to a scratch folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus_default=../shared/corpus/sample-files
large="$(realpath "${1:-$corpus_default/GeoTopo-komprimiert.pdf}")"
corpus="$(realpath "${2:-$corpus_default}")"
repeats="${3:-3}"
exe="$(realpath "${EXE:-build/src/pdf-image-extractor}")"
for tool in "$exe" mutool xargs; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mapfile -d '' pdfs < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export scratch

# timed COMMAND...: runs the command once in a fresh, empty $scratch/out; prints its wall time
# and its processor time (user and system, children included) in seconds.
timed() {
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    (cd "$scratch/out" && /usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" "$@" >/dev/null 2>&1) ||
        true
    # A command that fails gets a line of its own before the figures.
    tail -n 1 "$scratch/time.txt" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

ours_images_each() {
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        "$exe" extract --quiet --only images "$f" -o "$(basename "$f")"
    done
}
mutool_extract_each() {
    for f in "$@"; do
        mkdir -p "$(basename "$f")"
        (cd "$(basename "$f")" && mutool extract "$f")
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
export -f ours_images_each mutool_extract_each mutool_draw_p2 mutool_extract_p2
export exe

# row NAME OURS PEER: runs both commands (strings for bash -c, "$@" being the PDFs of the
# folder) REPEATS times, taking turns so that both meet the same load, and prints the medians.
row() {
    local name="$1" ours="$2" peer="$3" r
    : >"$scratch/ours.txt"
    : >"$scratch/peer.txt"
    for ((r = 0; r < repeats; r++)); do
        timed bash -c "$ours" _ "${pdfs[@]}" >>"$scratch/ours.txt"
        timed bash -c "$peer" _ "${pdfs[@]}" >>"$scratch/peer.txt"
    done
    local o p
    o=$(median_of "$scratch/ours.txt")
    p=$(median_of "$scratch/peer.txt")
    awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {
        split(o, a, " "); split(p, b, " ")
        printf "%-14s %8.3f %8.3f %6.2f   %8.3f %8.3f %6.2f\n", n, a[1], b[1], a[1] / b[1],
            a[2], b[2], a[2] / b[2] }'
}

# median_of FILE: the median of each column of "wall cpu" lines.
median_of() {
    local wall cpu
    wall=$(cut -d' ' -f1 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(cut -d' ' -f2 "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$wall $cpu"
}

export large
printf '%-14s %8s %8s %6s   %8s %8s %6s\n' work ours_s mutool_s ratio ours_cpu mut_cpu ratio
row pages "\"\$exe\" extract --quiet --only pages \"$large\" -o ." \
    "mutool draw -q -r 72 -o page-%d.png \"$large\""
row images 'ours_images_each "$@"' 'mutool_extract_each "$@"'
row "batch pages" "\"\$exe\" extract --quiet --only pages -j 2 \"$corpus\" -o ." 'mutool_draw_p2 "$@"'
row "batch images" "\"\$exe\" extract --quiet --only images -j 2 \"$corpus\" -o ." \
    'mutool_extract_p2 "$@"'
echo "(median of $repeats, taking turns; $(basename "$large"), ${#pdfs[@]} PDFs in $corpus;" \
    "wall seconds, then processor seconds)"
