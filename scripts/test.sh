#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds, and runs every test: once in the
# optimised build, then the Debian package is made and its installed program run, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests that start threads under
# ThreadSanitizer, then a short fuzzing run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== layers (and the picture of them in docs/)"
scripts/check-layers.sh
scripts/draw-architecture.sh --check

echo "== format (clang-format 14)"
scripts/check-format.sh

echo "== build and test (RelWithDebInfo)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== Debian package (built, installed into a scratch root, run, lintian)"
scripts/check-package.sh

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# Whole stacks on every allocation: the leak suppressions name functions of the PDF library,
# which is built without frame pointers.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan-suppressions.txt" \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

echo "== threads under ThreadSanitizer (every test binary whose code starts threads)"
# Threads of ours start in the memory budget's and the UI channel's tests (platform), the
# extraction pass and its page, the save run and its page, the file list's job, the wizard's
# workers (app) and the real program the command-line tests run. The imaging, recovery and
# folder search tests start none: the imaging tests' only threads are Qt's own, converting
# large decoded pictures for a comparison, which the thread checker cannot see into.
# Every test of these binaries runs, but a few whose subject is no thread and which take
# minutes under the checker: the memory bound of one huge decode in bands (one thread's work),
# the runs killed at random points and resumed until one ends (the manifest after a crash),
# and the memory bombs and lying counts, whose peak memory, read from /proc, counts the
# checker's own memory too, far past their ceilings.
left_out='MemoryBoundTest\.(HugeImageIsWrittenInBandsWithinTheBound|PictureAboveTheBoundIsReportedAndSkipped)'
left_out+='|BatchTest\.AKilledRunResumedEndsWithEveryPictureExactlyOnce'
left_out+='|ManifestResumeTest\.TwoSourcesOfOneNameKilledAndResumedKeepEveryPictureOnce'
left_out+='|MemoryBombTest|LyingCountsTest'
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tt_platform_tests tt_platform_ui_tests \
    tt_extraction_tests tt_extraction_ui_tests tt_save_tests tt_save_ui_tests \
    tt_filelist_ui_tests tt_app_ui_tests tt_cli_tests
TSAN_OPTIONS="halt_on_error=1 allocator_may_return_null=1 suppressions=$(pwd)/scripts/tsan-suppressions.txt" \
    ctest --preset tsan -j "$jobs" -L '^(platform|extraction|save|app|cli|ui)$' -E "$left_out"

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing (bounded)"
    FUZZ_SECONDS="${FUZZ_SECONDS:-60}" scripts/fuzz.sh
fi
