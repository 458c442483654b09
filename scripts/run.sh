#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: the wizard when a display is
# there, otherwise a headless extraction of the shipped sample PDF into ./out/sample.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pdf-image-extractor

exe=build/src/pdf-image-extractor
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--headless" ]; then
    exec "$exe"
fi
mkdir -p out/sample
exec "$exe" extract resources/samples/sample.pdf -o out/sample
