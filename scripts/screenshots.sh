#!/usr/bin/env bash
# Renders every page of the wizard, the about box and the close question under Xvfb into PNG
# files (docs/screenshots/ unless a folder is given), walking the pages as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tt_wizard_screenshots

out="${1:-docs/screenshots}"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/tt_wizard_screenshots "$out"
