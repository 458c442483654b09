#!/usr/bin/env bash
# Checks that the source folders point one way, without building anything:
#   platform -> imaging -> recovery -> extraction -> save -> filelist -> app -> cli, then main.cpp
# - a file includes only headers of its own folder and of the folders before it;
# - headless code (a folder's root) never includes a ui/ header nor a Qt Widgets header;
#   widget code (ui/, and app's module) may include the ui headers of its own and lower folders;
# - each folder's CMake target dependencies name exactly the folders its includes name;
# - the table of layers in docs/architecture.md lists these layers, lowest first.
# Prints every breach and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

layers="platform imaging recovery extraction save filelist app cli"

# Headers of Qt Widgets by the names code includes them with (<QWidget>, <QtWidgets/QWidget>).
widget_headers=$(mktemp)
trap 'rm -f "$widget_headers"' EXIT
for d in /usr/include/x86_64-linux-gnu/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
    if [ -d "$d" ]; then
        ls "$d" >"$widget_headers"
        break
    fi
done

# Every folder's declared dependencies, as "layer core|ui tt_x tt_y ...".
declared=$(for layer in $layers; do
    [ -f "$layer/CMakeLists.txt" ] || continue
    call=$(tr '\n' ' ' <"$layer/CMakeLists.txt" | grep -o 'tt_subsystem([^)]*)' || true)
    core=$(sed -E 's/UI_DEPENDS.*//' <<<"$call" | sed -n -E 's/.*DEPENDS(.*)/\1/p' |
        grep -o 'tt_[a-z_]*' | tr '\n' ' ' || true)
    ui=$(sed -n -E 's/.*UI_DEPENDS(.*)/\1/p' <<<"$call" | grep -o 'tt_[a-z_]*' | tr '\n' ' ' || true)
    echo "$layer core $core"
    echo "$layer ui $ui"
done)

status=0
grep -rna --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include' . |
    awk -v layers="$layers" -v widgets="$widget_headers" -v declared="$declared" '
BEGIN {
    n = split(layers, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
    while ((getline line < widgets) > 0) widget[line] = 1
    m = split(declared, lines, "\n")
    for (i = 1; i <= m; i++) {
        cnt = split(lines[i], f, " ")
        key = f[1] " " f[2]
        present[key] = 1
        for (j = 3; j <= cnt; j++) wanted_decl[key, f[j]] = 1
    }
    breaches = 0
}
function fail(text) { print "check-layers: " text > "/dev/stderr"; breaches++ }
{
    # ./layer/[ui/]file:line:#include ...
    colon = index($0, ":"); file = substr($0, 3, colon - 3)
    rest = substr($0, colon + 1); colon = index(rest, ":")
    number = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
    split(file, parts, "/")
    layer = parts[1]
    # Files outside the layers (main.cpp) stand above them all and may include any.
    if (!(layer in rank)) next
    side = (parts[2] == "ui" || parts[2] == "module") ? "ui" : "core"
    if (match(text, /"[^"]*"/)) {
        target = substr(text, RSTART + 1, RLENGTH - 2)
        split(target, t, "/")
        folder = t[1]
        if (!(folder in rank) || target !~ /\//) next
        if (rank[folder] > rank[layer])
            fail(file ":" number " includes " target ": " layer " may not include " folder ", a higher layer")
        isui = (t[2] == "ui")
        if (side == "core" && isui)
            fail(file ":" number " includes " target ": headless code may not include widget code")
        if (folder == layer && (side == "ui" || !isui)) next
        uses[layer " " side, "tt_" folder (isui ? "_ui" : "")] = 1
        where[layer " " side, "tt_" folder (isui ? "_ui" : "")] = file ":" number
    } else if (side == "core" && match(text, /<[^>]*>/)) {
        target = substr(text, RSTART + 1, RLENGTH - 2)
        base = target; sub(/.*\//, "", base)
        if (target ~ /^QtWidgets\// || (base in widget))
            fail(file ":" number " includes <" target ">: headless code may not use Qt Widgets")
    }
}
END {
    for (key in uses) {
        split(key, k, SUBSEP)
        if (!(k[1] in present)) continue
        if (!((k[1], k[2]) in wanted_decl))
            fail(k[1] ": " where[key] " includes from " k[2] ", which its CMake dependencies do not name")
    }
    for (key in wanted_decl) {
        split(key, k, SUBSEP)
        if (!((k[1], k[2]) in uses))
            fail(k[1] ": its CMake dependencies name " k[2] ", which no include uses")
    }
    if (breaches) {
        print "check-layers: " breaches " breach(es) of the layering" > "/dev/stderr"
        exit 1
    }
    print "check-layers: includes point one way"
}' || status=1

# The rows of the page's "## Layers" table that name a folder, in their order.
documented=$(awk '/^## / { inside = ($0 == "## Layers") } inside && /^\| `src\/[a-z]+`/ {
    sub(/^\| `src\//, ""); sub(/`.*/, ""); printf "%s%s", sep, $0; sep = " " }' \
    ../docs/architecture.md 2>/dev/null || true)
if [ "$documented" != "$layers" ]; then
    echo "check-layers: docs/architecture.md lists the layers \"$documented\", not \"$layers\"" >&2
    status=1
fi
exit $status
