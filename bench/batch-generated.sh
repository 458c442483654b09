#!/usr/bin/env bash
# The batch comparison of bench/batch-vs-peers.sh on a generated batch of 200 PDFs with
# pictures (two pages, a JPEG, a Flate RGB and a gray image each), made in /tmp by the
# make-batch-pdfs tool.
#   bench/batch-generated.sh [BUILD_DIR] [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-200}
folder=/tmp/tt-batch-$count
cmake --build "$build" --target make-batch-pdfs pdf-image-extractor >/dev/null
if [ ! -f "$folder/.complete" ]; then
    rm -rf "$folder"
    "$build/tests/make-batch-pdfs" "$folder" "$count"
    touch "$folder/.complete"
fi
exec bench/batch-vs-peers.sh "$folder"
