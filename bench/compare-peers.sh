#!/usr/bin/env bash
# Side-by-side figures of the extract command against peer tools, in one run, as ratios:
#
#   images: pdf-image-extractor extract --only images   vs  mutool extract, pdfimages -png
#   pages:  pdf-image-extractor extract --only pages    vs  mutool draw -r 72, pdftoppm -r 72 -png
#
# For every PDF of the corpus folder and every tool: wall time (best of REPEATS runs), peak
# memory (maximum resident set size from /usr/bin/time -v), pictures found (files written).
# Ratios are ours / peer: below 1 means we are faster or smaller.
#
#   bench/compare-peers.sh [CORPUS_DIR] [REPEATS]
#
# The corpus is only read; outputs go to a scratch folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus="${1:-../shared/corpus/sample-files}"
repeats="${2:-3}"
exe="${EXE:-build/src/pdf-image-extractor}"
for tool in "$exe" mutool pdfimages pdftoppm /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# measure NAME OUTDIR COMMAND...: runs the command REPEATS times in a fresh OUTDIR; prints
# "best_seconds peak_kb files".
measure() {
    local out="$1"; shift
    local best="" peak=0 files=0
    for ((r = 0; r < repeats; r++)); do
        rm -rf "$out"; mkdir -p "$out"
        local start end kb
        start=$(date +%s%N)
        (cd "$out" && /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null 2>&1) || true
        end=$(date +%s%N)
        local seconds
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then
            best=$seconds
        fi
        kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
        [ "${kb:-0}" -gt "$peak" ] && peak=$kb
        files=$(find "$out" -type f \( -name '*.png' -o -name '*.pam' -o -name '*.jpg' \
            -o -name '*.ppm' -o -name '*.pbm' -o -name '*.pgm' -o -name '*.pnm' -o -name '*.jpx' \
            -o -name '*.jp2' -o -name '*.tif' -o -name '*.jb2e' -o -name '*.ccitt' \) | wc -l)
    done
    echo "$best $peak $files"
}

abs_exe=$(realpath "$exe")

run_set() {
    local title="$1" ours_args="$2" peer1_name="$3" peer2_name="$4"
    echo
    echo "== $title (best of $repeats; time ratio and memory ratio are ours / peer)"
    printf '%-34s %8s %8s %8s %6s %6s %7s %7s %7s %7s %5s %5s %5s\n' file "ours_s" "${peer1_name}_s" \
        "${peer2_name}_s" "t/p1" "t/p2" "ours_MB" "p1_MB" "p2_MB" "m/best" "n0" "n1" "n2"
    local total0=0 total1=0 total2=0 maxm0=0 maxm1=0 maxm2=0 found0=0 found1=0 found2=0
    for pdf in "$corpus"/*.pdf; do
        local abs name
        abs=$(realpath "$pdf")
        name=$(basename "$pdf")
        local r0 r1 r2
        if [ "$title" = images ]; then
            r0=$(measure "$scratch/o0" "$abs_exe" extract "$abs" -o . --only images)
            r1=$(measure "$scratch/o1" mutool extract "$abs")
            r2=$(measure "$scratch/o2" pdfimages -png "$abs" img)
        else
            r0=$(measure "$scratch/o0" "$abs_exe" extract "$abs" -o . --only pages)
            r1=$(measure "$scratch/o1" mutool draw -r 72 -o page-%d.png "$abs")
            r2=$(measure "$scratch/o2" pdftoppm -r 72 -png "$abs" page)
        fi
        read -r t0 m0 n0 <<<"$r0"
        read -r t1 m1 n1 <<<"$r1"
        read -r t2 m2 n2 <<<"$r2"
        awk -v f="${name:0:34}" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v m0="$m0" -v m1="$m1" \
            -v m2="$m2" -v n0="$n0" -v n1="$n1" -v n2="$n2" 'BEGIN {
            mb = (m1 < m2 ? m1 : m2)
            printf "%-34s %8.3f %8.3f %8.3f %6.2f %6.2f %7.1f %7.1f %7.1f %7.2f %5d %5d %5d\n",
                f, t0, t1, t2, t0 / t1, t0 / t2, m0 / 1024, m1 / 1024, m2 / 1024, m0 / mb, n0, n1, n2 }'
        total0=$(awk -v a="$total0" -v b="$t0" 'BEGIN { print a + b }')
        total1=$(awk -v a="$total1" -v b="$t1" 'BEGIN { print a + b }')
        total2=$(awk -v a="$total2" -v b="$t2" 'BEGIN { print a + b }')
        [ "$m0" -gt "$maxm0" ] && maxm0=$m0
        [ "$m1" -gt "$maxm1" ] && maxm1=$m1
        [ "$m2" -gt "$maxm2" ] && maxm2=$m2
        found0=$((found0 + n0)); found1=$((found1 + n1)); found2=$((found2 + n2))
    done
    awk -v t0="$total0" -v t1="$total1" -v t2="$total2" -v m0="$maxm0" -v m1="$maxm1" \
        -v m2="$maxm2" -v n0="$found0" -v n1="$found1" -v n2="$found2" 'BEGIN {
        mb = (m1 < m2 ? m1 : m2)
        printf "%-34s %8.3f %8.3f %8.3f %6.2f %6.2f %7.1f %7.1f %7.1f %7.2f %5d %5d %5d\n",
            "TOTAL (memory: peak of all)", t0, t1, t2, t0 / t1, t0 / t2, m0 / 1024, m1 / 1024,
            m2 / 1024, m0 / mb, n0, n1, n2 }'
}

echo "corpus: $corpus ($(ls "$corpus"/*.pdf | wc -l) files), repeats: $repeats"
run_set images "--only images" mutool pdfimg
run_set pages "--only pages" mutool pdftoppm
