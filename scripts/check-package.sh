#!/usr/bin/env bash
# Makes the Debian package from the default build, unpacks it into a scratch root and runs
# the installed program from there: --version, the shipped sample through the command line,
# the manual page (rendered by man without a warning), the Dask driver's help, the completion,
# and the wizard started as the menu entry starts it (on Xvfb with a window manager). lintian
# must report no error; its warnings are printed.
set -euo pipefail
# One stream, so a failure's reason stands beside the step that failed in any log.
exec 2>&1
trap 'echo "package check: failed at line $LINENO"' ERR
cd "$(dirname "$0")/.."

build=build
# What the package holds (already built when the test command runs this).
cmake --build "$build" -j "$(nproc)" --target pdf-image-extractor pdf-image-extractor-wizard \
    tt_help tt_manpage tt_changelog
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/package/pdf-image-extractor_*.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"

root=$(mktemp -d)
wizard_pid=""
cleanup() {
    [ -n "$wizard_pid" ] && kill "$wizard_pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB; depends: $(dpkg-deb -f "$deb" Depends)"
exe="$root/usr/bin/pdf-image-extractor"

# The window title is what --version prints: the product and the version the build gave both.
title=$("$exe" --version)
echo "$title"
"$exe" extract -q -o "$root/out" resources/samples/sample.pdf
pictures=$(find "$root/out" -type f | wc -l)
echo "sample: $pictures pictures"
[ "$pictures" -gt 0 ]

# Read whole before matching: grep -q leaves at the first match, and under pipefail the writer
# it leaves behind would fail the check by SIGPIPE whenever the page is still being written.
manpage=$(zcat "$root/usr/share/man/man1/pdf-image-extractor.1.gz")
grep -q '^\.SH "EXIT STATUS"' <<<"$manpage" || { echo "manual page without EXIT STATUS" >&2; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/pdf-image-extractor.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page renders with warnings: $warnings" >&2; exit 1; }
# The Dask driver is shipped, and its help needs no Dask.
driver_help=$("$root/usr/share/pdf-image-extractor/dask-extract.py" --help)
grep -q -- '--scheduler-file' <<<"$driver_help"
# Completion: what bash offers after a few typed words, as "words|offered".
bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    status=0
    while IFS="|" read -r typed expected; do
        read -ra COMP_WORDS <<<"$typed"
        [[ $typed == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$typed COMP_POINT=${#typed}
        COMPREPLY=()
        _pdf_image_extractor
        if [ "${COMPREPLY[*]}" != "$expected" ]; then
            echo "completion of \"$typed\": \"${COMPREPLY[*]}\", expected \"$expected\"" >&2
            status=1
        fi
    done <<"CASES"
pdf-image-extractor |extract list recover --wizard --help --version
pdf-image-extractor rec|recover
pdf-image-extractor extract --be|--beside-source
pdf-image-extractor extract -f |png jpeg bmp gif original
pdf-image-extractor extract --only |pages images
pdf-image-extractor recover --|--output --quiet --verbose --password-file --password --help
pdf-image-extractor extract --sh|--shard
pdf-image-extractor list --|--json --password-file --help
CASES
    exit $status
' completion "$root/usr/share/bash-completion/completions/pdf-image-extractor"
grep -q '^Exec=pdf-image-extractor --wizard %F$' "$root/usr/share/applications/pdf-image-extractor.desktop"
for size in 16 32 48 128 256; do
    test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/pdf-image-extractor.png"
done
# The help as HTML pages, and compiled where the build compiled it (TT_BUILD_HELP, chmcmd).
test -s "$root/usr/share/doc/pdf-image-extractor/html/index.html"
if [ -e "$build/src/TolvenTools PDF Image Extractor.chm" ]; then
    test -s "$root/usr/share/doc/pdf-image-extractor/TolvenTools PDF Image Extractor.chm"
fi

# The wizard loads its module from lib/ of the installed tree and opens with the PDF filled in.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    source "$4"
    start_window_manager || { echo "openbox did not take over the screen"; exit 1; }
    # The test command runs widget tests offscreen; this window must reach the X server. A
    # runtime folder of its own keeps it apart from a copy another test may still be ending,
    # which would otherwise take this start over as the single running copy.
    mkdir -p -m 700 "$1/runtime"
    HOME="$1/home" XDG_RUNTIME_DIR="$1/runtime" QT_QPA_PLATFORM=xcb "$2" --wizard "$3" \
        >"$1/wizard.log" 2>&1 &
    pid=$!
    status=0
    timeout 30 xdotool search --sync --onlyvisible --name "^${5//./\\.}\$" >/dev/null || status=1
    kill -0 "$pid" 2>/dev/null || status=1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$wm" 2>/dev/null || true
    [ $status -eq 0 ] || cat "$1/wizard.log" >&2
    exit $status
' wizard "$root" "$exe" "$PWD/resources/samples/sample.pdf" "$PWD/scripts/window-manager.bash" \
    "$title"
echo "wizard: opened from the installed tree"

lintian --fail-on error --tag-display-limit 0 "$deb"
echo "package check: passed"
