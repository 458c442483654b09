#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format 14 writes it under the project's
# .clang-format. Another major version formats some constructs differently, so only 14 is used.
# Prints the files that differ and exits 1 when there is one. With --fix, rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=clang-format-14
command -v "$tool" >/dev/null || { echo "check-format: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1:-}" = "--fix" ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi

# One run over every file; its warnings start with the file's name.
if report=$("$tool" --dry-run -Werror "${files[@]}" 2>&1); then
    echo "check-format: ${#files[@]} files formatted"
    exit 0
fi
grep -o '^[^:]*\.\(cpp\|h\):' <<<"$report" | sort -u | sed 's/:$//' |
    sed 's/^/check-format: differs from the layout (scripts\/check-format.sh --fix): /' >&2
exit 1
