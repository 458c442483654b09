#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each for FUZZ_SECONDS seconds (default 60), starting from the seed
# corpus kept in the tree. New inputs go to build-fuzz/corpus-<target>/, never into the tree.
# A finding stops the run with a non-zero status and leaves its crash-* file in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
seeds=tests/recovery/fuzz/corpus

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
for target in "$build"/fuzz/*_fuzzer; do
    name=$(basename "$target")
    mkdir -p "$build/corpus-$name"
    target_seeds="../$seeds"
    max_len=65536
    if [ "$name" = icc_profile_fuzzer ]; then
        # The system's own profiles, each behind the byte that chooses the intent: read where
        # the packages installed them, never kept in the tree.
        target_seeds="seeds-$name"
        rm -rf "$build/$target_seeds" && mkdir -p "$build/$target_seeds"
        for profile in /usr/share/color/icc/*.icc /usr/share/color/icc/*/*.icc; do
            [ -f "$profile" ] || continue
            { printf '\005'; cat "$profile"; } >"$build/$target_seeds/$(basename "$profile")"
        done
        max_len=262144
    fi
    echo "== $name for ${seconds}s"
    (cd "$build" && "fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
        -max_len="$max_len" "corpus-$name" "$target_seeds")
done
