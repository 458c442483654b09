#!/usr/bin/env bash
# Renders a contact sheet of every picture the build produced, on the colours they are seen on:
# button images on the button surface (normal at rest, hover under the mouse), caption icons
# on the header, the rest on the page surface. Small pictures are also shown at 3x, pixel for
# pixel, to judge their alignment to the grid.
#
#   scripts/picture-sheet.sh [BUILD_DIR] [OUTPUT]     (defaults: build, docs/pictures.png)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
output=${2:-$root/docs/pictures.png}
res=$build/resources/res
[ -f "$res/172.png" ] || { echo "picture-sheet: build the pictures first ($res)" >&2; exit 1; }

surface='#2b2d31'
raised='#3a3d44'
hover='#484c55'
header='#222428'
text='#e8e8ea'
font=DejaVu-Sans

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tile NAME BACKGROUND ZOOM LABEL: one picture on a plate of its own background colour.
tile() {
    local name=$1 bg=$2 zoom=$3 label=$4
    convert "$res/$name.png" -filter point -resize "${zoom}00%" -bordercolor "$bg" \
        -background "$bg" -flatten -border 6 "$work/t-$name-$zoom.png"
    montage -label "$label" "$work/t-$name-$zoom.png" -font "$font" -pointsize 11 \
        -fill "$text" -background "$surface" -geometry +8+6 "$work/l-$name-$zoom.png"
    echo "$work/l-$name-$zoom.png"
}

row() { # row OUTPUT TILES...
    local out=$1
    shift
    convert -background "$surface" "$@" -gravity south +append "$out"
}

rows=()

row "$work/r1.png" "$(tile 172 "$surface" 1 '172 header')"
rows+=("$work/r1.png")

row "$work/r2.png" "$(tile 153 "$surface" 1 '153 about')" \
    "$(tile 128-256 "$surface" 1 '128-256')" "$(tile 128 "$surface" 1 '128')" \
    "$(tile 128-48 "$surface" 1 '128-48')" "$(tile 128-32 "$surface" 1 '128-32')" \
    "$(tile 128-16 "$surface" 1 '128-16')"
rows+=("$work/r2.png")

for zoom in 1 3; do
    tiles=()
    for entry in 138:140:Help 135:136:Close 146:147:Next 156:157:Back 141:142:Home \
                 151:152:Stop 175:176:Save 165:166:Add 169:170:Search 167:168:Remove \
                 149:150:'Remove All'; do
        IFS=: read -r normal hot name <<<"$entry"
        # names only where the tiles are wide enough to carry them
        [ "$zoom" = 1 ] && name=""
        tiles+=("$(tile "$normal" "$raised" "$zoom" "$normal $name")")
        tiles+=("$(tile "$hot" "$hover" "$zoom" "$hot")")
    done
    if [ "$zoom" = 1 ]; then
        row "$work/r3-$zoom.png" "${tiles[@]}"
        rows+=("$work/r3-$zoom.png")
    else
        # at 3x the pairs take two rows
        row "$work/r3-3a.png" "${tiles[@]:0:12}"
        row "$work/r3-3b.png" "${tiles[@]:12}"
        rows+=("$work/r3-3a.png" "$work/r3-3b.png")
    fi
done

for zoom in 1 3; do
    if [ "$zoom" = 1 ]; then
        names=(148 137 171 144 161)
    else
        names=('148 OK' '137 info' '171 list' '144 minimize' '161 close')
    fi
    row "$work/r4-$zoom.png" \
        "$(tile 148 "$raised" "$zoom" "${names[0]}")" \
        "$(tile 137 "$surface" "$zoom" "${names[1]}")" \
        "$(tile 171 "$surface" "$zoom" "${names[2]}")" \
        "$(tile 144 "$header" "$zoom" "${names[3]}")" "$(tile 145 "$header" "$zoom" 145)" \
        "$(tile 161 "$header" "$zoom" "${names[4]}")" "$(tile 134 "$header" "$zoom" 134)"
    rows+=("$work/r4-$zoom.png")
done

mkdir -p "$(dirname "$output")"
convert -background "$surface" "${rows[@]}" -gravity west -append -bordercolor "$surface" \
    -border 10 +repage -depth 8 "$output"
echo "picture-sheet: $output"
