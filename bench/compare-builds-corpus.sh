#!/usr/bin/env bash
# Writes the corpus that bench/compare-builds.sh runs two builds over, the same files on every
# run (the damage has a fixed seed; qpdf's output is made deterministic with its options for
# that: --deterministic-id, and for encryption, where that is refused, --static-id and
# --static-aes-iv):
#
#   sample/            the sample PDFs, copied
#   sample-damaged/    their damaged variants (scripts/make-damaged-corpus.py)
#   images/            the image-rich sources of make-image-pdfs
#   images-damaged/    their damaged variants
#   objstm/            every source of sample/ and images/ rewritten with object streams
#   encrypted/         every source rewritten with RC4 40 and 128 bit, AES-128 and AES-256,
#                      each with an empty user password, and AES-256 and RC4 128 with the user
#                      password "audit-pw" (give it as PDF_PASSWORD)
#
#   bench/compare-builds-corpus.sh OUT_DIR [SAMPLE_DIR] [MAKE_IMAGE_PDFS]
#
# A source qpdf can't rewrite gives no variant (qpdf's message is kept in OUT_DIR/qpdf.log).
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:?usage: compare-builds-corpus.sh OUT_DIR [SAMPLE_DIR] [MAKE_IMAGE_PDFS]}"
# The sample files sit beside main's checkout; a worktree is one folder deeper.
default_samples=../shared/corpus/sample-files
[ -d "$default_samples" ] || default_samples=../../shared/corpus/sample-files
samples="$(realpath "${2:-$default_samples}")"
make_images="$(realpath "${3:-build/tests/make-image-pdfs}")"
python="${PYTHON:-/usr/bin/python3}"

rm -rf "$out"
mkdir -p "$out"/{sample,sample-damaged,images,images-damaged,objstm,encrypted}
find "$samples" -maxdepth 1 -type f -iname '*.pdf' -exec cp -t "$out/sample" {} +
chmod u+w "$out"/sample/*
"$python" scripts/make-damaged-corpus.py "$out/sample-damaged" "$out/sample" >/dev/null
"$make_images" "$out/images"
"$python" scripts/make-damaged-corpus.py "$out/images-damaged" "$out/images" >/dev/null

log="$out/qpdf.log"
: >"$log"
# variant OUT_PDF QPDF_OPTIONS... SOURCE: exit status 3 is qpdf's "written with warnings".
variant() {
    local target="$1" fixed=--deterministic-id
    shift
    [[ " $* " == *" --encrypt "* ]] && fixed="--static-id --static-aes-iv"
    # shellcheck disable=SC2086 # two options or one
    qpdf $fixed "$@" "$target" >>"$log" 2>&1 || [ $? -eq 3 ] || rm -f "$target"
}
for src in "$out"/sample/*.pdf "$out"/images/*.pdf; do
    name=$(basename "$src" .pdf)
    variant "$out/objstm/$name--objstm.pdf" --object-streams=generate "$src"
    e="$out/encrypted/$name"
    variant "$e--rc4-40.pdf" --allow-weak-crypto --encrypt "" owner-pw 40 -- "$src"
    variant "$e--rc4-128.pdf" --allow-weak-crypto --encrypt "" owner-pw 128 --use-aes=n -- "$src"
    variant "$e--aes-128.pdf" --encrypt "" owner-pw 128 --use-aes=y -- "$src"
    variant "$e--aes-256.pdf" --encrypt "" owner-pw 256 -- "$src"
    variant "$e--aes-256-user.pdf" --encrypt audit-pw owner-pw 256 -- "$src"
    variant "$e--rc4-128-user.pdf" --allow-weak-crypto --encrypt audit-pw owner-pw 128 \
        --use-aes=n -- "$src"
done
for d in "$out"/*/; do
    printf '%-16s %4d files\n' "$(basename "$d")" "$(find "$d" -name '*.pdf' | wc -l)"
done
