#!/usr/bin/env bash
# Scans drawn turned and mirrored: how each extractor's picture of the scan stands beside the
# page a reader shows, side by side with the peers.
#
#     bench/upright-vs-peers.sh [BUILD_DIR] [REPEATS]
#
# A scan (a page of resources/samples/sample.pdf rasterised at 100 dpi, as a scanner writes it)
# is put into PDFs the ways scanner software and PDF tools put it there: img2pdf with /Rotate
# 90, 180 and 270, and a page whose content draws it by each of the eight quarter turns and
# mirrors. pdftoppm renders each page at 100 dpi, one pixel per pixel of the scan; every
# extractor's picture of the image is then set beside that render: the share of its pixels
# that differ by more than 10 % ("sideways" when its sides are the wrong way round). BEFORE=path
# adds another build of ours. Then the time of `extract --only images` over those PDFs with and
# without --upright, the median of REPEATS runs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
repeats=${2:-3}
exe=$build/src/pdf-image-extractor
before=${BEFORE:-}
for tool in img2pdf pdftoppm pdfimages mutool compare convert python3 "$exe"; do
    command -v "$tool" >/dev/null || { echo "upright-vs-peers: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"

pdftoppm -r 100 -f 1 -l 1 -png "$here/resources/samples/sample.pdf" "$work/scan"
scan=$(ls "$work"/scan*.png | head -1)
convert "$scan" -alpha off -depth 8 "rgb:$work/scan.rgb"
read -r width height < <(identify -format '%w %h\n' "$scan")

for turn in 90 180 270; do
    img2pdf --rotation "$turn" -o "$src/img2pdf-rotate-$turn.pdf" "$scan" 2>/dev/null
done
# The eight placements of the scan, one a file, drawn at 100 dpi: the content's matrix for
# each, in points, with the page's size.
python3 - "$work/scan.rgb" "$width" "$height" "$src" <<'PY'
import sys, zlib
raw, w, h, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = zlib.compress(open(raw, "rb").read(), 6)
W, H = w * 0.72, h * 0.72
placements = {
    "upright": (W, 0, 0, H, 0, 0, W, H),
    "turn-90": (0, -W, H, 0, 0, W, H, W),
    "turn-180": (-W, 0, 0, -H, W, H, W, H),
    "turn-270": (0, W, -H, 0, H, 0, H, W),
    "mirror": (-W, 0, 0, H, W, 0, W, H),
    "mirror-turn-90": (0, W, H, 0, 0, 0, H, W),
    "mirror-turn-180": (W, 0, 0, -H, 0, H, W, H),
    "mirror-turn-270": (0, -W, -H, 0, H, W, H, W),
}
for name, (a, b, c, d, e, f, pw, ph) in placements.items():
    content = b"q %.4f %.4f %.4f %.4f %.4f %.4f cm /Im Do Q" % (a, b, c, d, e, f)
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << /XObject "
            b"<< /Im 5 0 R >> >> /Contents 4 0 R >>" % (pw, ph),
            b"<< /Length %d >>stream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>stream\n" % (w, h, len(data))
            + data + b"\nendstream"]
    pdf, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objs):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(f"{out}/placed-{name}.pdf", "wb").write(pdf)
PY

# The share of picture's pixels more than 10 % away from the render's, or why none.
differing() {
    local picture=$1 render=$2
    [[ -f $picture ]] || { echo "-"; return; }
    local size rsize
    size=$(identify -format '%wx%h' "$picture")
    rsize=$(identify -format '%wx%h' "$render")
    if [[ $size != "$rsize" ]]; then
        [[ ${size#*x}x${size%x*} == "$rsize" ]] && echo "sideways" || echo "size $size"
        return
    fi
    local count
    count=$(compare -metric AE -fuzz 10% "$picture" "$render" null: 2>&1 || true)
    python3 -c "print(f'{100 * float(\"$count\") / ($width * $height):.1f} %')"
}

printf '%-22s %-14s %10s %10s %10s %10s %10s\n' file orientation ours before pdfimages mutool ''
for pdf in "$src"/*.pdf; do
    name=$(basename "$pdf" .pdf)
    out=$work/out/$name
    mkdir -p "$out"/{ours,before,pdfimages,mutool}
    pdftoppm -r 100 -png -singlefile "$pdf" "$out/render"
    "$exe" extract -q --upright --only images -o "$out/ours" "$pdf"
    [[ -n $before ]] && "$before" extract -q --only images -o "$out/before" "$pdf"
    pdfimages -png "$pdf" "$out/pdfimages/img"
    (cd "$out/mutool" && mutool extract "$pdf" >/dev/null 2>&1 || true)
    orientation=$("$exe" list --json "$pdf" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["orientation"])')
    first() { ls "$1"/*.png 2>/dev/null | head -1; }
    printf '%-22s %-14s %10s %10s %10s %10s\n' "$name" "$orientation" \
        "$(differing "$(first "$out/ours")" "$out/render.png")" \
        "$([[ -n $before ]] && differing "$(first "$out/before")" "$out/render.png" || echo -)" \
        "$(differing "$(first "$out/pdfimages")" "$out/render.png")" \
        "$(differing "$(first "$out/mutool")" "$out/render.png")"
done

# The cost of turning: extract --only images over every PDF above, with and without it.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
timed() {
    for _ in $(seq "$repeats"); do
        rm -rf "$work/timed" && mkdir -p "$work/timed"
        local start end
        start=$(date +%s.%N)
        "$@" -o "$work/timed" "$src"
        end=$(date +%s.%N)
        echo "$end - $start" | bc
    done | median
}
plain=$(timed "$exe" extract -q --only images)
turned=$(timed "$exe" extract -q --only images --upright)
echo
printf 'extract --only images over %d PDFs: %.3f s as stored, %.3f s --upright (x %.2f)\n' \
    "$(ls "$src"/*.pdf | wc -l)" "$plain" "$turned" "$(echo "$turned / $plain" | bc -l)"
