#!/usr/bin/env bash
# Writes a folder of PDFs, each image on a page of its own, from a fixed seed: pieces of the
# sample files' pages rendered at several resolutions (text, drawings, photographs; kept as
# lossless RGB, as gray, as JPEG, or reduced to a few colours) and made pictures (fractal
# "photographs", gradients, charts of a few flat colours). The same seed gives the same files.
#
#   bench/make-picture-corpus.sh OUT_DIR [PICTURES] [SOURCE_PDF_FOLDER] [SEED]
#
# Needs pdftoppm, ImageMagick's convert and img2pdf (all Debian packages).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$1"
count="${2:-600}"
# The sample files beside the repository's checkout (or beside a worktree's folder).
sources_default=../shared/corpus/sample-files
[ -d "$sources_default" ] || sources_default=../../shared/corpus/sample-files
sources="$(realpath "${3:-$sources_default}")"
RANDOM="${4:-2027}"
for tool in pdftoppm convert img2pdf; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -d '' pdfs < <(find "$sources" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)
n=0
# picture FILE: one picture more, named in order.
picture() {
    mv "$1" "$work/pic-$(printf %05d "$n").${1##*.}"
    n=$((n + 1))
}
# A form for a piece of page: mostly lossless RGB, then gray, JPEG and a few colours.
store_as() {
    local src="$1" form=$((RANDOM % 10))
    # A pixel a point, whatever resolution the source says, so that every page has a size.
    convert "$src" -units PixelsPerInch -density 72 "$src"
    if ((form < 5)); then
        convert "$src" -alpha off "PNG24:$work/x.png" && picture "$work/x.png"
    elif ((form < 7)); then
        convert "$src" -alpha off -colorspace Gray "PNG8:$work/x.png" 2>/dev/null &&
            convert "$work/x.png" -alpha off -type Grayscale "$work/x.png" && picture "$work/x.png"
    elif ((form < 9)); then
        convert "$src" -alpha off -quality $((70 + RANDOM % 25)) "$work/x.jpg" && picture "$work/x.jpg"
    else
        convert "$src" -alpha off +dither -colors $((4 + RANDOM % 60)) "PNG8:$work/x.png" &&
            picture "$work/x.png"
    fi
}

while ((n < count)); do
    if ((RANDOM % 4 != 0)) && ((${#pdfs[@]} > 0)); then
        pdf="${pdfs[RANDOM % ${#pdfs[@]}]}"
        dpis=(50 72 100 150 200)
        dpi=${dpis[RANDOM % 5]}
        page=$((1 + RANDOM % 3))
        pdftoppm -q -f "$page" -l "$page" -r "$dpi" -png "$pdf" "$work/page" 2>/dev/null || continue
        rendered=$(ls "$work"/page*.png 2>/dev/null | head -n 1)
        [ -n "$rendered" ] || continue
        read -r w h <<<"$(identify -format '%w %h' "$rendered")"
        ((w >= 16 && h >= 16)) || { rm -f "$work"/page*.png; continue; }
        cw=$((w / 4 + RANDOM % (w * 3 / 4))) ch=$((h / 6 + RANDOM % (h / 2)))
        x=$((RANDOM % (w - cw + 1))) y=$((RANDOM % (h - ch + 1)))
        convert "$rendered" -crop "${cw}x${ch}+${x}+${y}" +repage "$work/crop.png"
        rm -f "$work"/page*.png
        store_as "$work/crop.png"
    else
        w=$((64 + RANDOM % 700)) h=$((64 + RANDOM % 500))
        case $((RANDOM % 3)) in
        0) convert -seed "$RANDOM" -size "${w}x${h}" plasma:fractal -blur 0x1 "$work/made.png" ;;
        1) convert -size "${w}x${h}" "gradient:#$(printf %06x $((RANDOM * RANDOM % 16777216)))-#$(printf %06x $((RANDOM * RANDOM % 16777216)))" \
               -swirl $((RANDOM % 180)) "$work/made.png" ;;
        *)
            draw=()
            for ((b = 0; b < 3 + RANDOM % 8; b++)); do
                draw+=(-fill "#$(printf %06x $((RANDOM * RANDOM % 16777216)))"
                    -draw "rectangle $((RANDOM % w)),$((RANDOM % h)) $((RANDOM % w)),$((RANDOM % h))")
            done
            convert -size "${w}x${h}" xc:white "${draw[@]}" "$work/made.png"
            ;;
        esac
        store_as "$work/made.png"
    fi
done
# Twenty-five pictures a PDF, a page each.
mapfile -t pics < <(ls "$work"/pic-*)
for ((i = 0; i < ${#pics[@]}; i += 25)); do
    img2pdf "${pics[@]:i:25}" -o "$out/pictures-$(printf %03d $((i / 25))).pdf"
done
echo "$n pictures in $(ls "$out"/*.pdf | wc -l) PDFs in $out"
