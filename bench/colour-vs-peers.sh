#!/usr/bin/env bash
# Colour of the extracted pictures against a colour-managed reader, side by side with the peers.
#
#     bench/colour-vs-peers.sh [BUILD_DIR] [CORPUS_DIR] [REPEATS]
#
# Each image (the colour fixtures of make-colour-pdfs; a CMYK JPEG photo Ghostscript makes; a
# CMYK image of PostScript's colorimage through ps2pdf; the images of CORPUS_DIR's PDFs whose
# colour space is none of DeviceGray and DeviceRGB) is alone on a page of its size, which
# Ghostscript renders at one pixel a point with the CMYK profile, intent and black point
# compensation print-minded readers use. Every extractor's picture of that image is then set
# beside the render: CIE76 delta E in Lab, mean and 95th percentile ("-" when the tool writes
# no picture of that size). BEFORE=path adds another build of ours. Then the time of `extract
# --only images` over the fixtures made eight times larger, the median of REPEATS runs, this
# build against BEFORE's.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
corpus=${2:-}
repeats=${3:-3}
exe=$build/src/pdf-image-extractor
before=${BEFORE:-}
cmyk_profile=/usr/share/color/icc/ghostscript/default_cmyk.icc
delta=$build/bench/colour_delta_e
pages=$build/bench/colour_image_pages
for tool in gs ps2pdf img2pdf mutool pdfimages "$exe" "$delta" "$pages"; do
    command -v "$tool" >/dev/null || { echo "colour-vs-peers: $tool is missing" >&2; exit 1; }
done
[[ -f $cmyk_profile ]] || { echo "colour-vs-peers: $cmyk_profile is missing (libgs-common)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
"$build/tests/make-colour-pdfs" "$src" >/dev/null

# A CMYK JPEG photo: a photo page rendered by Ghostscript's CMYK JPEG device, put in a PDF by
# img2pdf as it is stored.
photo=$here/resources/samples/sample.pdf
if [[ -n $corpus && -f $corpus/cmyk-image.pdf ]]; then
    mkdir -p "$work/photo"
    photo=$("$pages" "$corpus/cmyk-image.pdf" "$work/photo" | awk 'NR == 1 { print $1 }')
fi
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpegcmyk -r50 -dJPEGQ=90 -dFirstPage=1 -dLastPage=1 \
    -o "$work/photo.jpg" "$photo"
# As Ghostscript writes it (its CMYK profile in APP2, so an ICC-based image), and without the
# profile (DeviceCMYK).
img2pdf --imgsize 72dpi -o "$src/gs-cmyk-photo-icc.pdf" "$work/photo.jpg"
python3 - "$work/photo.jpg" "$work/photo-plain.jpg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out, at = bytearray(data[:2]), 2
while data[at] == 0xFF and data[at + 1] not in (0xDA, 0xD9):
    length = int.from_bytes(data[at + 2:at + 4], "big")
    if data[at + 1] != 0xE2:
        out += data[at:at + 2 + length]
    at += 2 + length
open(sys.argv[2], "wb").write(out + data[at:])
PY
img2pdf --imgsize 72dpi -o "$src/gs-cmyk-photo.pdf" "$work/photo-plain.jpg"

# A CMYK image of PostScript's colorimage, kept CMYK and Flate by ps2pdf.
cat >"$work/bars.ps" <<'PS'
%!PS
<< /PageSize [240 120] >> setpagedevice
/w 240 def /h 120 def /y 0 def
/row w 4 mul string def
0 0 translate w h scale
w h 8 [w 0 0 h neg 0 h]
{ /y y 1 add def
  0 1 w 1 sub { /x exch def
    row x 4 mul x 255 mul w idiv put
    row x 4 mul 1 add y 255 mul h idiv put
    row x 4 mul 2 add 255 x 255 mul w idiv sub put
    row x 4 mul 3 add x y add 3 idiv 40 mod put } for
  row } false 4 colorimage
showpage
PS
ps2pdf -dProcessColorModel=/DeviceCMYK -sColorConversionStrategy=LeaveColorUnchanged \
    -dAutoFilterColorImages=false -sColorImageFilter=FlateEncode -dDownsampleColorImages=false \
    "$work/bars.ps" "$work/ps-bars-source.pdf"
"$pages" "$work/ps-bars-source.pdf" "$src" >/dev/null

# The corpus's images of other colour spaces, each on a page of its own.
if [[ -n $corpus ]]; then
    mkdir -p "$work/corpus"
    for pdf in "$corpus"/*.pdf; do
        "$pages" "$pdf" "$work/corpus" 2>/dev/null || true
    done | while read -r file _; do
        space=$(pdfimages -list "$file" 2>/dev/null | awk 'NR == 3 { print $6 }')
        [[ -n $space && $space != gray && $space != rgb ]] && mv "$file" "$src/"
    done
fi

# The one picture a tool wrote into a folder (the largest, should it write a mask beside it).
picture() { ls -S "$1" 2>/dev/null | head -1 | sed "s|^|$1/|"; }
figure() {
    local file=$1
    [[ -f $file ]] || { echo "-"; return; }
    local out
    out=$("$delta" "$ref" "$file")
    case $out in size | unreadable) echo "$out" ;; *) awk '{ printf "%.1f / %.1f", $1, $2 }' <<<"$out" ;; esac
}

printf '%-34s %-13s %-13s %-13s %-13s %-13s\n' "image (delta E mean / p95)" "before" "ours" \
    "--keep-icc" "mutool" "pdfimages"
for pdf in "$src"/*.pdf; do
    name=$(basename "$pdf" .pdf)
    d=$work/out/$name
    mkdir -p "$d"/{new,keep,before,mutool,pdfimages}
    ref=$d/gs.png
    intent=()
    grep -aq OutputIntents "$pdf" && intent=(-dUsePDFX3Profile)
    if gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r72 -sDefaultCMYKProfile="$cmyk_profile" \
        -dRenderIntent=1 -dBlackPtComp=1 "${intent[@]}" -o "$ref" "$pdf" 2>&1 | grep -qi error; then
        # A broken profile (/N not the profile's), which every reader shows its own way.
        printf '%-34s Ghostscript reports an error: no reference\n' "$name"
        continue
    fi
    "$exe" extract --only images -q -o "$d/new" "$pdf" >/dev/null 2>&1 || true
    # The ICC-based images' samples with their profile (the others are converted as without it).
    "$exe" extract --only images -q --keep-icc -o "$d/keep" "$pdf" >/dev/null 2>&1 || true
    [[ -n $before ]] && { "$before" extract --only images -q -o "$d/before" "$pdf" >/dev/null 2>&1 || true; }
    (cd "$d/mutool" && mutool extract "$pdf" >/dev/null 2>&1) || true
    pdfimages -png "$pdf" "$d/pdfimages/i" 2>/dev/null || true
    printf '%-34s %-13s %-13s %-13s %-13s %-13s\n' "$name" \
        "$( [[ -n $before ]] && figure "$(picture "$d/before")" || echo n/a)" \
        "$(figure "$(picture "$d/new")")" "$(figure "$(picture "$d/keep")")" \
        "$(figure "$(picture "$d/mutool")")" "$(figure "$(picture "$d/pdfimages")")"
done

cat <<'NOTE'

Lab: Ghostscript 10.0 decodes a Lab image's a* and b* over -128 to 127 whatever its /Range says
(the PDF's default /Decode is the range) and leaves its /WhitePoint aside, as relative
colorimetric does; lab-d65-full-range, whose range is the one Ghostscript takes, sets the
conversions side by side, the other Lab rows show the range Ghostscript misses.

NOTE

# Speed: the fixtures at eight times the side, images only, median of REPEATS runs.
big=$work/big
"$build/tests/make-colour-pdfs" "$big" 8 >/dev/null
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timeit() {
    local exe=$1 i
    for ((i = 0; i < repeats; i++)); do
        rm -rf "$work/speed"
        local t0 t1
        t0=$(date +%s.%N)
        "$exe" extract --only images -q -j 2 -o "$work/speed" "$big" >/dev/null 2>&1 || true
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc
    done | median
}
pixels=$(du -sh "$big" | cut -f1)
new_t=$(timeit "$exe")
if [[ -n $before ]]; then
    before_t=$(timeit "$before")
    printf '\nextract --only images -j 2 of %s colour PDFs (%s): before %.2f s, ours %.2f s, ratio %.2f\n' \
        "$(ls "$big" | wc -l)" "$pixels" "$before_t" "$new_t" "$(echo "$new_t / $before_t" | bc -l)"
else
    printf '\nextract --only images -j 2 of %s colour PDFs (%s): ours %.2f s\n' "$(ls "$big" | wc -l)" "$pixels" "$new_t"
fi
