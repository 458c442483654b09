#!/bin/bash
# The memory bombs of tests/support/hostile, side by side: for each file, the peak memory
# (resident, from the kernel's account of the child), the time and the files written by this
# build, by another build of the program (BEFORE), and by poppler's pdfimages and MuPDF's
# mutool extract. Every run is bounded by ulimit -v and a time limit.
#
#   bench/memory-bombs.sh BUILD_DIR [SIZE] [BOUND] [JOBS]
#     SIZE: decoded size of each bomb (default 4G); BOUND: --max-image-memory (default 64M);
#     JOBS: -j (default 1). BEFORE=path/to/pdf-image-extractor adds its column.
#     LIMIT_KB (default 6000000) and SECONDS_LIMIT (default 300) bound every run.
set -u
build=${1:?build folder}
size=${2:-4G}
bound=${3:-64M}
jobs=${4:-1}
limit_kb=${LIMIT_KB:-6000000}
seconds=${SECONDS_LIMIT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/make-memory-bombs" "$work/bombs" "$size" >/dev/null

# run LABEL FILE COMMAND...: OUT in the command is the output folder.
run() {
    local label=$1 file=$2
    shift 2
    local out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    local args=()
    for a in "$@"; do args+=("${a//OUT/$out}"); done
    local stats
    stats=$( (ulimit -v "$limit_kb"; timeout -s KILL "$seconds" /usr/bin/time -f "%e %M %x" \
        "${args[@]}" >/dev/null 2>"$work/err"); tail -1 "$work/err")
    read -r secs kb status <<<"$stats"
    [[ $stats =~ ^[0-9.]+\ [0-9]+\ [0-9]+$ ]] || { secs="-"; kb="0"; status="killed"; }
    printf "%-14s %-10s %8s s %8d MB  exit %-6s %3d files\n" "$(basename "$file" .pdf)" "$label" \
        "$secs" $((kb / 1024)) "$status" "$(find "$out" -type f | wc -l)"
}

for file in "$work"/bombs/*.pdf; do
    run this "$file" "$build/src/pdf-image-extractor" extract -q -j "$jobs" \
        --max-image-memory "$bound" -o OUT "$file"
    if [[ -n ${BEFORE:-} ]]; then
        run before "$file" "$BEFORE" extract -q -j "$jobs" --max-image-memory "$bound" -o OUT "$file"
    fi
    command -v pdfimages >/dev/null && run pdfimages "$file" pdfimages -png "$file" OUT/img
    command -v mutool >/dev/null && run mutool "$file" sh -c "cd OUT && mutool extract \"\$0\"" "$file"
done
