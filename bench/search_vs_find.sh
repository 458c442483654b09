#!/usr/bin/env bash
# The search job's walk and admission against `find DIR -iname '*.pdf'` on one generated tree
# of 20,000 PDF names among 200,000 other files in nested folders. Best of 5 runs each, with
# a warm cache for both.
#   bench/search_vs_find.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
tree=${TREE:-/tmp/tt-search-tree}
bin="$build/bench/bench_folder_search"
[ -x "$bin" ] || { echo "build the target bench_folder_search first" >&2; exit 2; }

"$(dirname "$0")/make_search_tree.sh" "$tree"

best() { sort -n | head -1; }
find_times=(); ours_times=()
for _ in 1 2 3 4 5; do
    s=$(date +%s.%N); n_find=$(find "$tree" -iname '*.pdf' | wc -l); e=$(date +%s.%N)
    find_times+=("$(echo "$e - $s" | bc -l)")
    read -r n_ours t < <("$bin" "$tree")
    ours_times+=("$t")
done
tf=$(printf '%s\n' "${find_times[@]}" | best)
to=$(printf '%s\n' "${ours_times[@]}" | best)
printf 'paths: find %s, search %s\n' "$n_find" "$n_ours"
printf 'find -iname: %.3f s   search+admission: %.3f s   ratio %.2f\n' "$tf" "$to" "$(echo "$to / $tf" | bc -l)"
