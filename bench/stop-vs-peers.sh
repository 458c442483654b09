#!/usr/bin/env bash
# How soon a run over a page that draws for hours ends, side by side with mutool in one run.
# The pages come from make-slow-pdfs (fixed seed): forms drawing forms 10^9 times, a tiling
# pattern of step 0.0001, Type3 glyphs that show Type3 glyphs 10^3 x 10^6 times.
#
# For each file: the seconds from SIGTERM (sent SIGNAL_AFTER seconds into the run) to the end
# of `extract`, how it ended, and its peak memory; the seconds `extract --time-limit 1` takes;
# and `mutool draw -r 72` bounded by CAP seconds (it does not end on its own: the figure is the
# cap). BASE_EXE=path/to/older/pdf-image-extractor adds the same two figures for that build.
#
#   bench/stop-vs-peers.sh [BUILD_DIR] [CAP]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cap=${2:-60}
signal_after=${SIGNAL_AFTER:-2}
for tool in mutool timeout /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target make-slow-pdfs pdf-image-extractor >/dev/null
exe=$(realpath "$build/src/pdf-image-extractor")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/make-slow-pdfs" "$scratch/pdfs" >/dev/null

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# after_sigterm EXE PDF: seconds from SIGTERM to the end, how it ended, peak MB.
after_sigterm() {
    local out="$scratch/out" pid start i
    rm -rf "$out" "$scratch/m.jsonl"
    /usr/bin/time -v -o "$scratch/time.txt" "$1" extract -q -o "$out" \
        --manifest "$scratch/m.jsonl" "$2" >/dev/null 2>&1 &
    pid=$!
    sleep "$signal_after"
    # The time wrapper passes the signal on to the extractor, its only child.
    pkill -TERM -P "$pid" || true
    start=$(now)
    for ((i = 0; i < cap * 20; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        pkill -KILL -P "$pid" || true
        wait "$pid" 2>/dev/null || true
        echo ">$cap killed -"
        return
    fi
    wait "$pid" 2>/dev/null || true
    local how
    how=$(awk '/Command terminated by signal/ { print "signal-" $NF; exit }
               /Exit status/ { print "exit-" $NF; exit }' "$scratch/time.txt")
    echo "$(since "$start") ${how:-?} $(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$scratch/time.txt")"
}

# with_limit EXE PDF: seconds extract --time-limit 1 takes, and its exit status.
with_limit() {
    local start status=0
    rm -rf "$scratch/out"
    start=$(now)
    timeout "$cap" "$1" extract -q --time-limit 1 -o "$scratch/out" "$2" >/dev/null 2>&1 || status=$?
    echo "$(since "$start") exit-$status"
}

printf '%-14s %-28s %-16s %-28s %-16s %s\n' file "ours: SIGTERM s, end, MB" "ours: limit 1 s" \
    "base: SIGTERM s, end, MB" "base: limit 1 s" "mutool draw s"
for pdf in "$scratch"/pdfs/*.pdf; do
    name=$(basename "$pdf" .pdf)
    ours=$(after_sigterm "$exe" "$pdf")
    ours_limit=$(with_limit "$exe" "$pdf")
    base="-"
    base_limit="-"
    if [ -n "${BASE_EXE:-}" ]; then
        base=$(after_sigterm "$BASE_EXE" "$pdf")
        base_limit="(no option)"
    fi
    start=$(now)
    timeout "$cap" mutool draw -q -r 72 -o "$scratch/m-%d.png" "$pdf" >/dev/null 2>&1 || true
    printf '%-14s %-28s %-16s %-28s %-16s %s\n' "$name" "$ours" "$ours_limit" "$base" \
        "$base_limit" "$(since "$start")"
done
