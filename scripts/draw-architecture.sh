#!/usr/bin/env bash
# Draws the picture of docs/architecture.md from the includes of src/: each folder is a box
# (a layer is a band, the highest on top, with its headless code and its widget code, ui/, in
# two columns), and an arrow runs from a folder to every folder of a lower layer it includes.
# Arrows inside one layer (ui/ on its own folder) are left out: every ui/ stands on its folder.
# The layers are those scripts/check-layers.sh checks. Writes docs/architecture.dot (plain
# text, so a change shows in review), docs/architecture.svg and docs/architecture.png.
#   scripts/draw-architecture.sh [--check]
# --check draws nothing and fails when docs/architecture.dot is not what the includes give.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=$(sed -n -E 's/^layers="(.*)"$/\1/p' scripts/check-layers.sh)
[ -n "$layers" ] || { echo "draw-architecture: no layer list in scripts/check-layers.sh" >&2; exit 1; }

# Files per folder, as "folder count".
counts=$(cd src && find . -name '*.h' -o -name '*.cpp' | sed -E 's|^\./||' |
    awk '{ if (sub(/\/[^\/]*$/, "") == 0) $0 = "main"; print }' | sort | uniq -c | awk '{print $2, $1}')

dot_text=$(cd src && grep -rna --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
    awk -v layers="$layers" -v counts="$counts" '
BEGIN {
    n = split(layers, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
    m = split(counts, lines, "\n")
    for (i = 1; i <= m; i++) { split(lines[i], f, " "); files[f[1]] = f[2] }
}
# The folder a path of src/ lies in, as the code names it: "extraction", "extraction/ui",
# "app/module"; "main" for src/main.cpp; "" outside the layers.
function folder(path,    p) {
    split(path, p, "/")
    if (!(p[1] in rank)) return path ~ /^main\.cpp$/ ? "main" : ""
    return (p[2] == "ui" || p[2] == "module") ? p[1] "/" p[2] : p[1]
}
{
    colon = index($0, ":"); file = substr($0, 3, colon - 3)
    if (!match($0, /"[^"]*"/)) next
    target = substr($0, RSTART + 1, RLENGTH - 2)
    from = folder(file); to = folder(target)
    if (from == "" || to == "" || from == to) next
    split(from, a, "/"); split(to, b, "/")
    if (a[1] == b[1]) next
    edge[from, to] = 1
}
function node(name, widget) {
    if (!(name in files))
        printf "        \"%s\" [style=invis, label=\"\"];\n", name
    else
        printf "        \"%s\" [label=\"src/%s\"%s];\n", name, name,
               widget ? ", fillcolor=\"#fbe3c4\", color=\"#b8742a\"" : ""
}
END {
    print "// Drawn by scripts/draw-architecture.sh from the includes of src/; do not edit."
    print "digraph layers {"
    print "    graph [rankdir=TB, nodesep=0.7, ranksep=0.45, splines=ortho, fontname=\"DejaVu Sans\","
    print "           fontsize=11, labelloc=t,"
    print "           label=\"The folders of src/ by layer (blue: headless code, orange: widget code); an arrow: includes\"];"
    print "    node [shape=box, style=\"rounded,filled\", fontname=\"DejaVu Sans\", fontsize=10,"
    print "          fillcolor=\"#dbe8f6\", color=\"#3d6d9e\", width=1.6];"
    print "    edge [color=\"#55555588\", arrowsize=0.6];"
    if ("main" in files) print "    \"main\" [label=\"main.cpp\", fillcolor=\"#eeeeee\", color=\"#777777\"];"
    # Highest layer first, so that it is drawn on top. A layer is one band; its headless folder
    # stands in one column, its ui/ in the other (an empty place where it has none).
    for (i = n; i >= 1; i--) {
        layer = names[i]
        printf "    subgraph \"cluster_%s\" {\n", layer
        printf "        label=\"%d  %s\"; labeljust=l; style=filled; color=\"#f3f3f3\";\n", i, layer
        node(layer, 0)
        node(layer "/ui", 1)
        row = "\"" layer "/ui\" -> \"" layer "\""
        if ((layer "/module") in files) {
            node(layer "/module", 1)
            row = "\"" layer "/module\" -> " row
        }
        print "        { rank=same; " row " [style=invis, weight=50]; }"
        print "    }"
    }
    # The two columns in layer order, held straight by invisible links.
    for (k = 1; k <= 2; k++) {
        chain = ""
        for (i = n; i >= 1; i--)
            chain = chain (chain == "" ? "" : " -> ") "\"" names[i] (k == 2 ? "/ui" : "") "\""
        print "    " chain " [style=invis, weight=20];"
    }
    if ("main" in files) printf "    \"main\" -> \"%s\" [style=invis];\n", names[n]
    count = 0
    for (key in edge) sorted[++count] = key
    # Sorted, so that the same includes always give the same text.
    for (i = 2; i <= count; i++) {
        v = sorted[i]
        for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
        sorted[j + 1] = v
    }
    for (i = 1; i <= count; i++) {
        split(sorted[i], e, SUBSEP)
        printf "    \"%s\" -> \"%s\";\n", e[1], e[2]
    }
    print "}"
}')

if [ "${1:-}" = "--check" ]; then
    if ! diff -u docs/architecture.dot <(echo "$dot_text") >&2; then
        echo "draw-architecture: docs/architecture.dot is not what the includes give; run scripts/draw-architecture.sh" >&2
        exit 1
    fi
    echo "draw-architecture: the picture holds the includes of src/"
    exit 0
fi

command -v dot >/dev/null || {
    echo "draw-architecture: dot was not found (graphviz; scripts/install-deps.sh installs it)" >&2
    exit 1
}
echo "$dot_text" >docs/architecture.dot
dot -Tsvg docs/architecture.dot -o docs/architecture.svg
dot -Tpng -Gdpi=110 docs/architecture.dot -o docs/architecture.png
echo "draw-architecture: docs/architecture.dot, .svg and .png drawn"
