#!/usr/bin/env bash
# The batch command line against peer tools over one folder of PDFs, side by side in one run:
#
#   ours:  extract --only images -f png FOLDER -o OUT      (its own -j, one per core)
#   peers: pdfimages -png, mutool extract; each file by file, and through xargs -P 2
#   jpeg:  extract --only images -f jpeg  vs  pdfimages -j (file by file)
#
# Wall time and peak memory (maximum resident set of the slowest process, /usr/bin/time -v);
# ratios are ours / peer, below 1 means we are faster.
#
#   bench/batch-vs-peers.sh [PDF_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus="${1:-../shared/corpus/sample-files}"
exe="$(pwd)/${EXE:-build/src/pdf-image-extractor}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mapfile -d '' pdfs < <(find "$corpus" -type f -iname '*.pdf' -print0)

# run NAME COMMAND...: prints "NAME seconds peak_kb"
run() {
    local name="$1"; shift
    rm -rf "$scratch/out"; mkdir -p "$scratch/out"
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    local kb
    kb=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$scratch/time.txt")
    echo "$name $(echo "$end - $start" | bc) $kb $(find "$scratch/out" -type f | wc -l)"
}
export scratch
one_by_one() { for f in "${pdfs[@]}"; do "$@" "$f"; done; }

{
run ours-png "$exe" extract --quiet --only images -f png "$corpus" -o "$scratch/out"
run pdfimages-png-serial bash -c 'for f in "$@"; do pdfimages -png "$f" "$scratch/out/$(basename "$f")"; done' _ "${pdfs[@]}"
run pdfimages-png-P2 bash -c 'printf "%s\0" "$@" | xargs -0 -P 2 -I{} sh -c "pdfimages -png \"\$1\" \"$scratch/out/\$(basename \"\$1\")\"" _ {}' _ "${pdfs[@]}"
run mutool-serial bash -c 'cd "$scratch/out" && for f in "$@"; do mkdir -p "$(basename "$f")"; (cd "$(basename "$f")" && mutool extract "$f"); done' _ "${pdfs[@]}"
run mutool-P2 bash -c 'cd "$scratch/out" && printf "%s\0" "$@" | xargs -0 -P 2 -I{} sh -c "d=\$(basename \"\$1\"); mkdir -p \"\$d\"; cd \"\$d\" && mutool extract \"\$1\"" _ {}' _ "${pdfs[@]}"
run ours-jpeg "$exe" extract --quiet --only images -f jpeg "$corpus" -o "$scratch/out"
run pdfimages-j-serial bash -c 'for f in "$@"; do pdfimages -j "$f" "$scratch/out/$(basename "$f")"; done' _ "${pdfs[@]}"
} > "$scratch/results.txt"

awk '
{ name[NR] = $1; secs[$1] = $2; kb[$1] = $3; files[$1] = $4 }
END {
    printf "%-22s %9s %10s %7s %14s\n", "tool", "seconds", "peak MB", "files", "ours/peer time"
    for (i = 1; i <= NR; i++) {
        n = name[i]; ours = (n ~ /jpeg|-j-/) ? secs["ours-jpeg"] : secs["ours-png"]
        printf "%-22s %9.2f %10.1f %7d %14.2f\n", n, secs[n], kb[n] / 1024, files[n], ours / secs[n]
    }
}' "$scratch/results.txt"
