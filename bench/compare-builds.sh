#!/usr/bin/env bash
# Two builds of the program over the same PDFs, side by side: what changed between them.
#
#   bench/compare-builds.sh OLD_EXE NEW_EXE [FOLDER...]
#
# Every PDF of the folders (at any depth; default: the sample files) is run through both
# executables four ways: extract with the default options, extract --only images -f original,
# extract --alpha, and list --json. Per file and way, bench/compare-builds-report.py compares
# the exit status, the summary line (its time left out), the other lines printed, the set of
# output names, and for each picture present on both sides whether its pixels are equal (bytes
# first; else both decoded), and gives the wall time of each side. It prints the differences
# and totals; everything, the same rows included, goes to $OUT/report.tsv.
#
# Environment: OUT (results, kept; default /tmp/compare-builds), JOBS (files at once, default
# 6), THREADS (each run's -j, default 2), TIMEOUT (seconds per run, default 300; a run killed
# at it shows exit status 124), OPTIONS (more options for every extract run, such as
# "--max-image-memory 64M"), PYTHON (one with PIL; default /usr/bin/python3). Give
# PDF_PASSWORD for locked files; standard input is empty, so no run asks for one.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old="$(realpath "${1:?usage: compare-builds.sh OLD_EXE NEW_EXE [FOLDER...]}")"
new="$(realpath "${2:?usage: compare-builds.sh OLD_EXE NEW_EXE [FOLDER...]}")"
shift 2
if [ $# -eq 0 ]; then
    # The sample files sit beside main's checkout; a worktree is one folder deeper.
    set -- "$here/../../shared/corpus/sample-files"
    [ -d "$1" ] || set -- "$here/../../../shared/corpus/sample-files"
fi
out="${OUT:-/tmp/compare-builds}"
jobs="${JOBS:-6}"
threads="${THREADS:-2}"
limit="${TIMEOUT:-300}"
python="${PYTHON:-/usr/bin/python3}"

rm -rf "$out"
mkdir -p "$out/runs"
find "$@" -type f -iname '*.pdf' -print0 | sort -z | xargs -0 -n1 realpath >"$out/files.txt"

# one_run DIR EXE ARGS...: runs EXE in DIR (an empty folder of its own, outputs under DIR/out)
# and keeps its standard output and error, exit status and wall time beside it.
one_run() {
    local dir="$1" exe="$2"
    shift 2
    mkdir -p "$dir/out"
    local start end rc=0
    start=$(date +%s%N)
    (cd "$dir" && timeout -k 5 "$limit" "$exe" "$@" </dev/null >stdout 2>stderr) || rc=$?
    end=$(date +%s%N)
    echo "$rc" >"$dir/rc"
    echo $(((end - start) / 1000000)) >"$dir/ms"
}

# one_file INDEX PDF: the four ways, the old build just before the new one each time, so that
# both meet the same load.
one_file() {
    local d="$out/runs/$1" pdf="$2" side exe options
    read -r -a options <<<"${OPTIONS:-}"
    mkdir -p "$d"
    echo "$pdf" >"$d/source"
    for way in extract original alpha list; do
        for side in old new; do
            [ "$side" = old ] && exe="$old" || exe="$new"
            case "$way" in
            extract) one_run "$d/$way/$side" "$exe" extract -j "$threads" "${options[@]}" "$pdf" -o out ;;
            original)
                one_run "$d/$way/$side" "$exe" extract -j "$threads" "${options[@]}" --only images \
                    -f original "$pdf" -o out
                ;;
            alpha)
                one_run "$d/$way/$side" "$exe" extract -j "$threads" "${options[@]}" --alpha "$pdf" \
                    -o out
                ;;
            list) one_run "$d/$way/$side" "$exe" list --json "$pdf" ;;
            esac
        done
    done
}
export -f one_run one_file
export out old new threads limit OPTIONS

start=$(date +%s)
n=0
while IFS= read -r f; do
    printf '%04d\0%s\0' $((++n)) "$f"
done <"$out/files.txt" | xargs -0 -n 2 -P "$jobs" bash -c 'one_file "$1" "$2"' _
echo "ran $(wc -l <"$out/files.txt") files four ways with both builds in $(($(date +%s) - start)) s"
"$python" "$here/compare-builds-report.py" "$out"
