#!/usr/bin/env bash
# Every lying file of the hostile-input tests (make-lying-pdfs: a /Count of ten billion over
# one page, a page tree node named twice, /Size, /Index, /W, /Prev, /N, /First, /Length,
# /Width, /Height, /Columns, /Rows, /Colors, /N of colour spaces...) through the extract
# command, side by side with the peers in one run: time and peak memory (maximum resident set
# size from /usr/bin/time -v) and the pictures written, for `extract` (pages and images),
# `mutool draw` (pages) and `pdfimages -png` (images). A run is cut at TIMEOUT seconds (20 by
# default) and shows as ">TIMEOUT".
#
#   bench/lying-counts.sh [BUILD_DIR]
#
# BASE_EXE=path/to/older/pdf-image-extractor adds the same columns for another build of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit=${TIMEOUT:-20}
for tool in pdfimages mutool /usr/bin/time timeout; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target make-lying-pdfs pdf-image-extractor >/dev/null
exe=$(realpath "$build/src/pdf-image-extractor")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/make-lying-pdfs" "$scratch/pdfs" >/dev/null

# measure COMMAND...: runs it in a fresh output folder; prints "seconds peak_MB pictures".
measure() {
    local out="$scratch/out"
    rm -rf "$out"; mkdir -p "$out"
    local status=0
    (cd "$out" && /usr/bin/time -v -o "$scratch/time.txt" timeout -s KILL "$limit" "$@" \
        >/dev/null 2>&1) || status=$?
    local pictures
    pictures=$(find "$out" -type f | wc -l)
    awk -F': ' -v status="$status" -v limit="$limit" -v pictures="$pictures" '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = t[n] + (n > 1 ? 60 * t[n - 1] : 0) }
        /Maximum resident set size/ { mb = $2 / 1024 }
        END { if (status == 137) printf ">%d %.1f %d", limit, mb, pictures;
              else printf "%.2f %.1f %d", s, mb, pictures }' "$scratch/time.txt"
}

header="file ours_s ours_MB ours_pics"
[ -n "${BASE_EXE:-}" ] && header+=" base_s base_MB base_pics"
header+=" mutool_s mutool_MB mutool_pages pdfimages_s pdfimages_MB pdfimages_pics"
{
    echo "$header"
    for pdf in "$scratch"/pdfs/*.pdf; do
        row="$(basename "$pdf" .pdf) $(measure "$exe" extract -q -o . "$pdf")"
        [ -n "${BASE_EXE:-}" ] && row+=" $(measure "$BASE_EXE" extract -q -o . "$pdf")"
        row+=" $(measure mutool draw -q -o p%d.png "$pdf")"
        row+=" $(measure pdfimages -png "$pdf" i)"
        echo "$row"
    done
} | column -t
