#!/usr/bin/env bash
# Peak memory of the images of two generated PDFs, side by side with the peers in one run:
#
#   fax-pages.pdf   eight 1-bit Group 4 fax pages of 2480 x 3508 pixels
#   huge-flate.pdf  one 20000 x 17895 RGB Flate image of zeros (1 GB of pixels in 1 MB)
#
# For each: pdf-image-extractor extract --only images, pdfimages -png and mutool extract, with
# the maximum resident set size from /usr/bin/time -v, and ours as a ratio to each peer (below
# 1: we take less). The fixtures come from make-memory-pdfs with its fixed seed, so every run
# measures the same files.
#
#   bench/memory-vs-peers.sh [BUILD_DIR]
#
# BASE_EXE=path/to/older/pdf-image-extractor adds a column for another build of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in pdfimages mutool /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target make-memory-pdfs pdf-image-extractor >/dev/null
exe=$(realpath "$build/src/pdf-image-extractor")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/make-memory-pdfs" "$scratch"

# peak_mb DIR COMMAND...: runs the command in a fresh DIR; prints its peak in MB.
peak_mb() {
    local out="$1"; shift
    rm -rf "$out"; mkdir -p "$out"
    (cd "$out" && /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null 2>&1) || true
    awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$scratch/time.txt"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-16s %9s %9s %9s %9s %11s %9s\n' file ours_MB pdfimg_MB mutool_MB base_MB ours/pdfimg ours/mutool
for name in fax-pages huge-flate; do
    pdf="$scratch/$name.pdf"
    ours=$(peak_mb "$scratch/ours" "$exe" extract --only images -q -o . "$pdf")
    pdfimg=$(peak_mb "$scratch/pdfimages" pdfimages -png "$pdf" img)
    mut=$(peak_mb "$scratch/mutool" mutool extract "$pdf")
    base=-
    [ -n "${BASE_EXE:-}" ] && base=$(peak_mb "$scratch/base" "$BASE_EXE" extract --only images -q -o . "$pdf")
    printf '%-16s %9s %9s %9s %9s %11s %9s\n' "$name" "$ours" "$pdfimg" "$mut" "$base" \
        "$(ratio "$ours" "$pdfimg")" "$(ratio "$ours" "$mut")"
done
