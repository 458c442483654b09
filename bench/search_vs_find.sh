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

if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    python3 - "$tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(7)
folders = [root]
for i in range(2000):                       # 2,000 folders, up to 5 levels deep
    parent = random.choice(folders) if len(folders) < 400 or random.random() < 0.5 else folders[-1]
    if parent.count(os.sep) - root.count(os.sep) >= 5:
        parent = root
    d = os.path.join(parent, f"d{i}")
    folders.append(d)
for d in folders:
    os.makedirs(d, exist_ok=True)
exts = ["txt", "jpg", "docx", "png", "xml", "pdf.bak", "c", "h"]
n = 0
for i in range(200000):
    open(os.path.join(random.choice(folders), f"f{i}.{random.choice(exts)}"), "w").close()
for i in range(20000):
    open(os.path.join(random.choice(folders), f"p{i}." + random.choice(["pdf", "PDF", "Pdf"])), "w").close()
PY
    touch "$tree/.complete"
fi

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
