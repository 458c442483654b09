#!/usr/bin/env bash
# Scans stored in strips and tiles: how many pictures each extractor writes of one scanned
# page, and whether ours joined comes back as the scan, side by side with the peers.
#
#     bench/tiles-vs-peers.sh [BUILD_DIR] [REPEATS]
#
# A scan (a page of resources/samples/sample.pdf rasterised at 150 dpi, in colour and in gray)
# is cut the ways scanner software stores a page: bands of 16, 64 and 128 rows, bands of uneven
# heights, a grid of 4 x 4 tiles, and the bands on a page drawn a quarter turn. For each PDF:
# the pictures `extract --join-tiles --only images`, `pdfimages -png` and `mutool extract`
# write, and the pixels of our joined picture that differ from the scan (0: exact). BEFORE=path
# adds another build of ours. Then the time of `extract --only images` over them with and
# without --join-tiles, the median of REPEATS runs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
repeats=${2:-3}
exe=$build/src/pdf-image-extractor
before=${BEFORE:-}
for tool in pdftoppm pdfimages mutool compare convert python3 bc "$exe"; do
    command -v "$tool" >/dev/null || { echo "tiles-vs-peers: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"

pdftoppm -r 150 -f 1 -l 1 -png -singlefile "$here/resources/samples/sample.pdf" "$work/scan"
convert "$work/scan.png" -colorspace Gray -depth 8 "$work/scan-gray.png"
for colour in rgb gray; do
    picture=$work/scan.png
    [[ $colour == gray ]] && picture=$work/scan-gray.png
    convert "$picture" -alpha off -depth 8 "$colour:$work/scan.$colour"
done
read -r width height < <(identify -format '%w %h\n' "$work/scan.png")

# Each layout of pieces, as (x, y, w, h) in the scan's pixels, drawn at 150 dpi.
python3 - "$work" "$width" "$height" "$src" <<'PY'
import sys, zlib
work, w, h, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
s = 72 / 150

def bands(rows):
    cuts = list(range(0, h, rows)) + [h]
    return [(0, a, w, b - a) for a, b in zip(cuts, cuts[1:])]

uneven, y, k = [], 0, 0
while y < h:
    step = min((7, 61, 130, 1, 33)[k % 5], h - y)
    uneven.append((0, y, w, step)); y += step; k += 1
grid = [(w * i // 4, h * j // 4, w * (i + 1) // 4 - w * i // 4, h * (j + 1) // 4 - h * j // 4)
        for j in range(4) for i in range(4)]
layouts = {"bands-16": bands(16), "bands-64": bands(64), "bands-128": bands(128),
           "bands-uneven": uneven, "tiles-4x4": grid}

def write(name, colour, pieces, turned):
    comps = 3 if colour == "rgb" else 1
    space = b"/DeviceRGB" if comps == 3 else b"/DeviceGray"
    data = open(f"{work}/scan.{colour}", "rb").read()
    pw, ph = w * s, h * s
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            None, None]
    content, xobjects = b"q 0 -1 1 0 0 %.4f cm\n" % pw if turned else b"q\n", b""
    for i, (x, y, pw_, ph_) in enumerate(pieces):
        rows = b"".join(data[((y + r) * w + x) * comps:((y + r) * w + x + pw_) * comps]
                        for r in range(ph_))
        body = zlib.compress(rows, 6)
        objs.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                    b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>stream\n"
                    % (pw_, ph_, space, len(body)) + body + b"\nendstream")
        content += b"q %.4f 0 0 %.4f %.4f %.4f cm /P%d Do Q\n" % (
            pw_ * s, ph_ * s, x * s, (h - y - ph_) * s, i)
        xobjects += b"/P%d %d 0 R " % (i, 5 + i)
    content += b"Q\n"
    box = (ph, pw) if turned else (pw, ph)
    objs[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << "
               b"/XObject << %s>> >> /Contents 4 0 R >>" % (box[0], box[1], xobjects))
    objs[3] = b"<< /Length %d >>stream\n" % len(content) + content + b"\nendstream"
    pdf, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objs):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(f"{out}/{name}.pdf", "wb").write(pdf)

for name, pieces in layouts.items():
    write(f"{name}-rgb", "rgb", pieces, False)
    write(f"{name}-gray", "gray", pieces, False)
write("bands-64-turned-rgb", "rgb", layouts["bands-64"], True)
PY

count() { find "$1" -type f | wc -l; }
printf '%-22s %7s %12s %8s %10s %8s\n' file pieces 'ours joined' before pdfimages mutool
for pdf in "$src"/*.pdf; do
    name=$(basename "$pdf" .pdf)
    out=$work/out/$name
    mkdir -p "$out"/{ours,before,pdfimages,mutool}
    "$exe" extract -q --join-tiles --only images -o "$out/ours" "$pdf"
    [[ -n $before ]] && "$before" extract -q --only images -o "$out/before" "$pdf"
    pdfimages -png "$pdf" "$out/pdfimages/img"
    (cd "$out/mutool" && mutool extract "$pdf" >/dev/null 2>&1 || true)
    pieces=$(pdfimages -list "$pdf" | tail -n +3 | wc -l)
    joined=$out/ours/$name-page-001-tiles.png
    scan=$work/scan.png
    [[ $name == *gray ]] && scan=$work/scan-gray.png
    if [[ -f $joined && $(count "$out/ours") == 1 ]]; then
        # As stored: the turned page's pieces join as the scan was cut.
        how="1, $(compare -metric AE "$joined" "$scan" null: 2>&1 || true) px off"
    else
        how="$(count "$out/ours") apart"
    fi
    printf '%-22s %7s %12s %8s %10s %8s\n' "$name" "$pieces" "$how" \
        "$([[ -n $before ]] && count "$out/before" || echo -)" "$(count "$out/pdfimages")" \
        "$(count "$out/mutool")"
done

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
apart=$(timed "$exe" extract -q --only images)
joined=$(timed "$exe" extract -q --only images --join-tiles)
echo
printf 'extract --only images over %d PDFs: %.3f s apart, %.3f s --join-tiles (x %.2f)\n' \
    "$(ls "$src"/*.pdf | wc -l)" "$apart" "$joined" "$(echo "$joined / $apart" | bc -l)"
