#!/usr/bin/env bash
# What each extract option costs, in one run over a folder of PDFs, as ratios to the plain
# extract of the same files: --pages 1, --min-size 32x32, --unique, --dpi 150, --alpha,
# --only images; and the list subcommand beside pdfimages -list (poppler), the peer users
# compare it with.
#
#   bench/option-costs.sh [PDF_FOLDER]
#
# Every run covers every PDF of the folder in one process (-j 1, so the figures do not depend
# on the machine's load of other cores). Outputs go to a scratch folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus="${1:-/work/shared/corpus/sample-files}"
exe="${EXE:-build/src/pdf-image-extractor}"
for tool in "$exe" pdfimages; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mapfile -t pdfs < <(find "$corpus" -maxdepth 1 -iname '*.pdf' | sort)
[[ ${#pdfs[@]} -gt 0 ]] || { echo "no PDF in $corpus" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# seconds COMMAND...: the wall time of one run, output thrown away.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

extract() {
    local out="$scratch/$1"; shift
    rm -rf "$out"
    seconds "$exe" extract -q -j 1 -o "$out" "$@" "${pdfs[@]}"
}

extract warm-up >/dev/null # the first run reads the files from disk
base=$(extract base)
printf '%-22s %9s %7s %9s\n' "extract" "seconds" "ratio" "pictures"
printf '%-22s %9.3f %7s %9d\n' "(no option)" "$base" "1.00" "$(ls "$scratch/base" | wc -l)"
for option in "--pages 1" "--min-size 32x32" "--unique" "--dpi 150" "--alpha" "--only images"; do
    name=$(echo "$option" | tr -c 'a-z0-9\n' '_')
    # shellcheck disable=SC2086 # the option and its value are two words
    t=$(extract "$name" $option)
    printf '%-22s %9.3f %7.2f %9d\n' "$option" "$t" "$(echo "$t / $base" | bc -l)" \
        "$(ls "$scratch/$name" | wc -l)"
done

# pdfimages takes one file at a time: every tool gets one process per file here.
ours=0 json=0 peer=0
for pdf in "${pdfs[@]}"; do
    ours=$(echo "$ours + $(seconds "$exe" list "$pdf")" | bc -l)
    json=$(echo "$json + $(seconds "$exe" list --json "$pdf")" | bc -l)
    peer=$(echo "$peer + $(seconds pdfimages -list "$pdf")" | bc -l)
done
echo
printf '%-22s %9s %7s\n' "list" "seconds" "ratio"
printf '%-22s %9.3f %7s\n' "pdfimages -list" "$peer" "1.00"
printf '%-22s %9.3f %7.2f\n' "list" "$ours" "$(echo "$ours / $peer" | bc -l)"
printf '%-22s %9.3f %7.2f\n' "list --json" "$json" "$(echo "$json / $peer" | bc -l)"
