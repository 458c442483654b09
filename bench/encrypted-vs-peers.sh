#!/usr/bin/env bash
# Which encrypted files open, side by side with the peers in one run. From the sample PDF of
# the fixture builder come: its attachment alone encrypted under each crypt filter
# (make-encrypted-pdfs), AES-256 of revisions 6 and 5 with an empty user password, or an empty
# owner password beside a user password (qpdf), each encryption mutool writes with a user
# password and no owner password, and AES-256 with two real passwords. For each file: whether
# qpdf --check opens it without a password, the images pdfimages -list shows, whether mutool
# info opens it, and the exit status, pictures written, time and peak memory of
# pdf-image-extractor extract without a password.
#
#   bench/encrypted-vs-peers.sh [BUILD_DIR]
#
# BASE_EXE=path/to/older/pdf-image-extractor adds the same columns for another build of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in qpdf pdfimages mutool /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target make-sample-pdf make-encrypted-pdfs pdf-image-extractor >/dev/null
exe=$(realpath "$build/src/pdf-image-extractor")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$OLDPWD/$build/tests/make-sample-pdf" plain.pdf
"$OLDPWD/$build/tests/make-encrypted-pdfs" plain.pdf .
qpdf --encrypt '' owner 256 -- plain.pdf r6-empty-user.pdf
qpdf --encrypt '' owner 256 --force-R5 -- plain.pdf r5-empty-user.pdf
qpdf --encrypt user '' 256 --allow-insecure -- plain.pdf r6-empty-owner.pdf
qpdf --encrypt user '' 256 --allow-insecure --force-R5 -- plain.pdf r5-empty-owner.pdf
for method in rc4-40 rc4-128 aes-128 aes-256; do
    mutool clean -E "$method" -U user plain.pdf "mutool-$method-empty-owner.pdf"
done
qpdf --encrypt user owner 256 -- plain.pdf r6-user-password.pdf

# ours EXE FILE: exit status, pictures, seconds and peak MB of extract without a password.
ours() {
    rm -rf out
    /usr/bin/time -f '%e %M' -o time.txt "$1" extract -q -o out "$2" </dev/null \
        >/dev/null 2>&1 && status=0 || status=$?
    read -r seconds kb < <(tail -1 time.txt)
    printf 'exit %s, %2d pictures, %5.2f s, %3d MB' "$status" \
        "$(find out -type f 2>/dev/null | wc -l)" "$seconds" $((kb / 1024))
}

printf '%-34s %-8s %-9s %-8s %-38s' file qpdf pdfimages mutool ours
[ -n "${BASE_EXE:-}" ] && printf ' %s' "base"
echo
for pdf in plain.pdf attachments-*.pdf r6-*.pdf r5-*.pdf mutool-*.pdf; do
    qpdf --check "$pdf" >/dev/null 2>&1 && q=opens || q=refuses
    images=$( (pdfimages -list "$pdf" 2>/dev/null || true) | tail -n +3 | wc -l)
    info=$(mutool info "$pdf" 2>&1 || true)
    [[ $info == *"cannot authenticate"* ]] && m=refuses || m=opens
    printf '%-34s %-8s %-9s %-8s %-38s' "$pdf" "$q" "$images" "$m" "$(ours "$exe" "$pdf")"
    [ -n "${BASE_EXE:-}" ] && printf ' %s' "$(ours "$BASE_EXE" "$pdf")"
    echo
done
