#!/usr/bin/env bash
# The extraction speed of two builds, side by side in one run, as ratios new / old (below 1:
# the new build is faster). Whole processes, wall time and processor time (user and system,
# children included), taking turns old, new, old, new, ... so that both meet the same load.
#
#   images each:   every PDF of the folder, one process per file: extract --only images
#   batch:         the whole folder in one process: extract -j 2
#   pages:         the pages of one large PDF: extract --only pages
#
#   bench/speed-builds.sh OLD_EXE NEW_EXE [LARGE_PDF] [PDF_FOLDER] [REPEATS]
#
# Each row gives both medians of REPEATS (default 7) runs, the ratio of the medians, and the
# lowest and highest ratio of the runs paired in turn (the spread the load gave).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old="$(realpath "${1:?usage: speed-builds.sh OLD_EXE NEW_EXE [LARGE_PDF] [PDF_FOLDER] [REPEATS]}")"
new="$(realpath "${2:?usage: speed-builds.sh OLD_EXE NEW_EXE [LARGE_PDF] [PDF_FOLDER] [REPEATS]}")"
# The sample files sit beside main's checkout; a worktree is one folder deeper.
corpus_default="$here/../../shared/corpus/sample-files"
[ -d "$corpus_default" ] || corpus_default="$here/../../../shared/corpus/sample-files"
large="$(realpath "${3:-$corpus_default/GeoTopo-komprimiert.pdf}")"
corpus="$(realpath "${4:-$corpus_default}")"
repeats="${5:-7}"
mapfile -d '' pdfs < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# timed EXE MODE: one run in a fresh, empty folder; prints "wall cpu" in seconds.
timed() {
    local exe="$1" mode="$2"
    rm -rf "$scratch/out"
    mkdir -p "$scratch/out"
    (
        cd "$scratch/out"
        case "$mode" in
        each)
            /usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" bash -c '
                exe="$1"; shift
                for f in "$@"; do "$exe" extract --quiet --only images "$f" -o "$(basename "$f")"; done
            ' _ "$exe" "${pdfs[@]}"
            ;;
        batch) /usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" "$exe" extract --quiet -j 2 \
            "$corpus" -o . ;;
        pages) /usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" "$exe" extract --quiet \
            --only pages "$large" -o . ;;
        esac
    ) >/dev/null 2>&1 </dev/null || true
    tail -n 1 "$scratch/time.txt" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

row() {
    local name="$1" mode="$2" r
    : >"$scratch/pairs.txt"
    for ((r = 0; r < repeats; r++)); do
        echo "$(timed "$old" "$mode") $(timed "$new" "$mode")" >>"$scratch/pairs.txt"
    done
    awk -v n="$name" '
        function median(a, k,   i, j, t) {
            for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        }
        { ow[NR] = $1; oc[NR] = $2; nw[NR] = $3; nc[NR] = $4
          rw = $3 / $1; rc = $4 / $2
          if (NR == 1 || rw < lw) lw = rw; if (NR == 1 || rw > hw) hw = rw
          if (NR == 1 || rc < lc) lc = rc; if (NR == 1 || rc > hc) hc = rc }
        END {
            mow = median(ow, NR); mnw = median(nw, NR); moc = median(oc, NR); mnc = median(nc, NR)
            printf "%-12s %7.3f %7.3f %5.2f (%4.2f-%4.2f)   %7.3f %7.3f %5.2f (%4.2f-%4.2f)\n",
                n, mow, mnw, mnw / mow, lw, hw, moc, mnc, mnc / moc, lc, hc
        }' "$scratch/pairs.txt"
}

printf '%-12s %7s %7s %5s %11s   %7s %7s %5s %11s\n' work old_s new_s ratio spread \
    old_cpu new_cpu ratio spread
row "images each" each
row "batch -j 2" batch
row pages pages
echo "(median of $repeats, taking turns; ${#pdfs[@]} PDFs in $corpus; pages of $(basename "$large");" \
    "wall seconds, then processor seconds; spread: lowest and highest ratio of a pair)"
