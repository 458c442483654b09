#!/usr/bin/env bash
# Makes the three Debian packages from the default build and installs them into a scratch root
# one by one, as a user would. The command line's alone first: no Qt in its Depends nor among
# the libraries its executable needs; --version, the shipped sample through the command line,
# the manual page (rendered by man without a warning), the completion, and the wizard asked
# for, which names its package. Then the wizard's package on top, which must want exactly
# that version: the menu entry, the icons, the help, and the wizard started as the menu entry
# starts it (on Xvfb with a window manager). Then the Dask driver's, and its help. lintian
# must report no error on any of the three; its warnings are printed.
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
wizard_deb=$(echo "$build"/package/pdf-image-extractor-wizard_*.deb)
dask_deb=$(echo "$build"/package/pdf-image-extractor-dask_*_all.deb)
for d in "$deb" "$wizard_deb" "$dask_deb"; do
    test -f "$d" || { echo "package missing: $d" >&2; exit 1; }
    echo "package: $d ($(du -k "$d" | cut -f1) KiB)"
done

root=$(mktemp -d)
wizard_pid=""
cleanup() {
    [ -n "$wizard_pid" ] && kill "$wizard_pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB; depends: $depends"
exe="$root/usr/bin/pdf-image-extractor"
# The command line stands without a desktop and without Python.
if grep -Eqi 'qt|python' <<<"$depends"; then
    echo "the command line's package depends on Qt or Python: $depends" >&2
    exit 1
fi
needed=$(readelf -d "$exe" | grep NEEDED)
if grep -q 'libQt' <<<"$needed"; then
    echo "the executable links Qt: $needed" >&2
    exit 1
fi
# Each package its copyright file, with the licence's whole text, and its changelog.
for d in "$deb" "$wizard_deb" "$dask_deb"; do
    doc=usr/share/doc/$(dpkg-deb -f "$d" Package)
    files=$(dpkg-deb -c "$d")
    for f in copyright changelog.gz; do
        grep -q " \./$doc/$f\$" <<<"$files" || { echo "$d: no /$doc/$f" >&2; exit 1; }
    done
    copyright=$(dpkg-deb --fsys-tarfile "$d" | tar -xO "./$doc/copyright")
    grep -q '^ *GNU AFFERO GENERAL PUBLIC LICENSE$' <<<"$copyright" &&
        grep -q 'END OF TERMS AND CONDITIONS' <<<"$copyright" ||
        { echo "$d: the copyright file lacks the AGPL's text" >&2; exit 1; }
done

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

# Without its package the wizard says, in one line, what to install.
wizard_status=0
missing=$("$exe" --wizard 2>&1 </dev/null) || wizard_status=$?
[ "$wizard_status" -eq 1 ] && [ "$(wc -l <<<"$missing")" -eq 1 ] &&
    grep -q 'install the pdf-image-extractor-wizard package' <<<"$missing" ||
    { echo "without the wizard's package: \"$missing\" (exit $wizard_status)" >&2; exit 1; }
echo "without the wizard: $missing"

# The wizard's package on top; it wants the command line of its own version.
exact="pdf-image-extractor (= $(dpkg-deb -f "$deb" Version))"
wizard_depends=$(dpkg-deb -f "$wizard_deb" Depends)
grep -qF "$exact" <<<"$wizard_depends" ||
    { echo "the wizard's package does not want $exact: $wizard_depends" >&2; exit 1; }
dpkg -x "$wizard_deb" "$root"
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

# The Dask driver's package, and the driver's help, which needs no Dask.
dask_depends=$(dpkg-deb -f "$dask_deb" Depends)
for wanted in python3 python3-distributed "$exact"; do
    grep -qF "$wanted" <<<"$dask_depends" ||
        { echo "the Dask driver's package does not want $wanted: $dask_depends" >&2; exit 1; }
done
dpkg -x "$dask_deb" "$root"
driver_help=$("$root/usr/share/pdf-image-extractor/dask-extract.py" --help)
grep -q -- '--scheduler-file' <<<"$driver_help"

lintian --fail-on error --tag-display-limit 0 "$deb" "$wizard_deb" "$dask_deb"
echo "package check: passed"
