#!/usr/bin/env bash
# The extract command against mutool, side by side in one run, as ratios ours / peer (below 1:
# we are faster). Each figure is the median wall time of REPEATS runs; both sides write PNG
# files into an empty folder of their own.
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

# seconds COMMAND...: runs the command once in a fresh, empty $scratch/out and prints its wall
# time in seconds.
seconds() {
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    local start end
    start=$(date +%s%N)
    (cd "$scratch/out" && "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}

# median COMMAND...: the median of REPEATS runs.
median() {
    local runs=()
    for ((r = 0; r < repeats; r++)); do
        runs+=("$(seconds "$@")")
    done
    printf '%s\n' "${runs[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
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
export -f ours_images_each mutool_extract_each
export exe

row() {
    local name="$1" ours="$2" peer="$3"
    awk -v n="$name" -v o="$ours" -v p="$peer" \
        'BEGIN { printf "%-14s %9.3f %9.3f %7.2f\n", n, o, p, o / p }'
}

printf '%-14s %9s %9s %7s   (median of %d; %s, %d PDFs in %s)\n' work ours_s mutool_s ratio \
    "$repeats" "$(basename "$large")" "${#pdfs[@]}" "$corpus"
row pages \
    "$(median "$exe" extract --quiet --only pages "$large" -o .)" \
    "$(median mutool draw -q -r 72 -o page-%d.png "$large")"
row images \
    "$(median bash -c 'ours_images_each "$@"' _ "${pdfs[@]}")" \
    "$(median bash -c 'mutool_extract_each "$@"' _ "${pdfs[@]}")"
row "batch pages" \
    "$(median "$exe" extract --quiet --only pages -j 2 "$corpus" -o .)" \
    "$(median bash -c 'printf "%s\0" "$@" | xargs -0 -P 2 -I{} sh -c \
        "d=\$(basename \"\$1\"); mkdir -p \"\$d\" && mutool draw -q -r 72 -o \"\$d/page-%d.png\" \"\$1\"" _ {}' \
        _ "${pdfs[@]}")"
row "batch images" \
    "$(median "$exe" extract --quiet --only images -j 2 "$corpus" -o .)" \
    "$(median bash -c 'printf "%s\0" "$@" | xargs -0 -P 2 -I{} sh -c \
        "d=\$(basename \"\$1\"); mkdir -p \"\$d\" && cd \"\$d\" && mutool extract \"\$1\"" _ {}' \
        _ "${pdfs[@]}")"
