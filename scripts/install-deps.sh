#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark and
# look at itself. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang
    libclang-rt-14-dev # libFuzzer and the sanitizer runtimes for clang (only recommended by clang)
    clang-format-14    # the one version scripts/check-format.sh formats with
    # PDF library and the static libraries it links against
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
    libfreetype-dev libharfbuzz-dev zlib1g-dev
    # JSON of the command line (header-only)
    nlohmann-json3-dev
    # output encoders
    libjpeg62-turbo-dev libgif-dev libimagequant-dev libdeflate-dev
    # managed colour: lcms2, and the CMYK profile read at run time from Ghostscript's shared
    # files (never copied into the repository or the package)
    liblcms2-dev libgs-common
    # user interface
    qt6-base-dev qt6-base-dev-tools libgl-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # looking at the wizard, rendering pictures, building the help file
    xvfb xauth librsvg2-bin fp-utils
    # the real-window tests: a window manager, and xdotool, wmctrl and xprop to drive and watch it
    openbox xdotool wmctrl x11-utils
    # and the accessibility bus, through which those tests read what the user is shown
    at-spi2-core python3-pyatspi dbus
    # the typeface of the text in the header and about pictures
    fonts-dejavu-core
    # the picture of the layers in docs/ (scripts/draw-architecture.sh)
    graphviz
    # the Debian package: dependencies, checks (man renders the manual page), the installed
    # wizard on Xvfb
    dpkg-dev man-db lintian bash-completion xdotool openbox
    # peers for the benchmarks; optipng for the size of pictures, img2pdf and the profiles of
    # icc-profiles-free and colord-data for fixtures of scans and wide-gamut images
    mupdf-tools poppler-utils ghostscript optipng img2pdf icc-profiles-free colord-data bc time
    # encrypting fixtures in the tests (every method of the standard security handler)
    qpdf
    # the driver for a Dask cluster (scripts/dask-extract.py) and its test (ss reads what the
    # cluster listens on, openssl makes its certificates)
    python3-distributed iproute2 openssl
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
