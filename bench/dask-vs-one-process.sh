#!/usr/bin/env bash
# Throughput of scripts/dask-extract.py with two workers on the loopback (one task at a time
# each, -j 1 per task) against one `pdf-image-extractor extract -j 2` process, on the same
# generated PDFs, one run each, side by side.
#   bench/dask-vs-one-process.sh [BUILD_DIR] [COUNT] [BATCH]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-400}
batch=${3:-20}
python=/usr/bin/python3
"$python" -c 'import distributed' 2>/dev/null || {
    echo "dask-vs-one-process: the Python package distributed is missing (python3-distributed)" >&2
    exit 1
}
cmake --build "$build" --target make-batch-pdfs pdf-image-extractor >/dev/null
extractor=$(realpath "$build/src/pdf-image-extractor")

work=$(mktemp -d /tmp/tt-dask-bench-XXXXXX)
pids=()
cleanup() {
    # Workers first: a worker whose scheduler is gone keeps trying to reach it.
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local running=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
        [ "$running" -eq 1 ] || break
        sleep 0.2
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tests/make-batch-pdfs" "$work/pdfs" "$count"

spawn() { # dask scheduler, dask worker
    "$python" -m dask "$1" --no-dashboard --scheduler-file "$work/scheduler.json" \
        "${@:2}" >>"$work/cluster.log" 2>&1 &
    pids+=($!)
}
spawn scheduler --host 127.0.0.1 --port 0
for n in 1 2; do
    spawn worker --host 127.0.0.1 --nthreads 1 --no-nanny --death-timeout 30 \
        --local-directory "$work/w$n"
done
# Everything on the loopback, no dashboards. The scheduler's file is read here: the scheduler
# makes it empty and fills it after, and the library's own reader gives up on an empty file
# after a tenth of a second.
address=$("$python" - "$work/scheduler.json" <<'EOF'
import json, sys, time
from distributed import Client
deadline = time.monotonic() + 120
while True:
    try:
        with open(sys.argv[1]) as f:
            address = json.load(f)["address"]
        break
    except (OSError, ValueError, KeyError):
        if time.monotonic() > deadline:
            sys.exit("dask-vs-one-process: the scheduler wrote no address within 120 s")
        time.sleep(0.05)
with Client(address, timeout=60) as client:
    client.wait_for_workers(2, timeout=60)
    print(client.scheduler.address)
EOF
)

seconds() { date +%s.%N; }
start=$(seconds)
"$extractor" extract -q -j 2 -o "$work/one" "$work/pdfs"
one=$(echo "$(seconds) - $start" | bc)
start=$(seconds)
"$python" scripts/dask-extract.py -q --scheduler "$address" --extractor "$extractor" \
    --batch-size "$batch" -j 1 -o "$work/dask" "$work/pdfs"
dask=$(echo "$(seconds) - $start" | bc)

pictures=$(find "$work/one" -type f | wc -l)
[ "$pictures" -eq "$(find "$work/dask" -type f | wc -l)" ] || {
    echo "dask-vs-one-process: the two runs wrote different numbers of pictures" >&2
    exit 1
}
printf '%d PDFs, %d pictures each run, batches of %d, %d cores\n' "$count" "$pictures" "$batch" "$(nproc)"
printf '%-44s %8.2f s %8.1f files/s\n' "extract -j 2 (one process)" "$one" "$(echo "$count / $one" | bc -l)"
printf '%-44s %8.2f s %8.1f files/s\n' "dask-extract.py, two workers, -j 1 a task" "$dask" "$(echo "$count / $dask" | bc -l)"
printf 'throughput ratio (dask / one process): %.2f\n' "$(echo "$one / $dask" | bc -l)"
