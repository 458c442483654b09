#!/usr/bin/env bash
# The file list page's search job, driven on the offscreen platform, against
# `find DIR -iname '*.pdf'` on the tree of bench/make_search_tree.sh, in one run: from the
# chosen folder to the idle page with every path listed, best and median of 5 runs each with
# a warm cache; then Stop during the walk, from the confirmation to the idle page.
#   bench/list_page_vs_find.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
tree=${TREE:-/tmp/tt-search-tree}
bin="$build/bench/ListPageBench"
[ -x "$bin" ] || { echo "build the target ListPageBench first" >&2; exit 2; }
"$(dirname "$0")/make_search_tree.sh" "$tree"
QT_QPA_PLATFORM=offscreen "$bin" "$tree" 5
