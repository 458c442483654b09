#!/usr/bin/env bash
# Runs `recover` on every PDF of a folder and checks that each PDF it keeps opens cleanly
# elsewhere: `qpdf --check` ends with status 0 (no damage, no warning), and `mutool draw` renders every page
# without a warning and without repairing the file first. Prints one line for each
# kept PDF that fails, then the counts.
#
#   scripts/check-recovered-pdfs.sh [PDF_FOLDER]     (default: the sample files)
#
# EXE names the program (default build/src/pdf-image-extractor).
set -uo pipefail
cd "$(dirname "$0")/.."

folder="$(realpath "${1:-../shared/corpus/sample-files}")"
exe="$(realpath "${EXE:-build/src/pdf-image-extractor}")"
for tool in "$exe" qpdf mutool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

inputs=0 kept=0 clean=0
while IFS= read -r -d '' pdf; do
    inputs=$((inputs + 1))
    out="$scratch/$inputs"
    timeout 60 "$exe" recover -q "$pdf" -o "$out" </dev/null >/dev/null 2>&1
    for rebuilt in "$out"/*.pdf; do
        [ -e "$rebuilt" ] || continue
        kept=$((kept + 1))
        why=""
        # qpdf --check: status 0 for a clean file, 3 with warnings, 2 with errors.
        if ! qpdf --check "$rebuilt" >"$scratch/qpdf.txt" 2>&1; then
            why="qpdf: $(grep -v '^checking\|^PDF Version\|^File is not' "$scratch/qpdf.txt" | head -1)"
        else
            # Every page drawn small; the library's lack of colour management is no finding.
            mutool draw -q -r 9 -F pam -o /dev/null "$rebuilt" 2>&1 |
                grep -v 'ICC support is not available' >"$scratch/mutool.txt"
            if grep -qi 'error\|warning\|repair' "$scratch/mutool.txt"; then
                why="mutool: $(head -1 "$scratch/mutool.txt")"
            fi
        fi
        if [ -n "$why" ]; then
            echo "$(basename "$pdf") -> $(basename "$rebuilt"): $why"
        else
            clean=$((clean + 1))
        fi
    done
    rm -rf "$out"
done < <(find "$folder" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)

echo "$inputs PDFs recovered, $kept PDFs kept, $clean open cleanly in qpdf and mutool"
[ "$clean" -eq "$kept" ]
