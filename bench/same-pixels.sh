#!/usr/bin/env bash
# Whether two folders of pictures hold the same pixels under the same names, whatever the
# form of each file (gray, palette, RGB, alpha, filters, compression): each picture decoded by
# ImageMagick to 8-bit RGBA and the bytes compared. Prints the files that differ or are
# missing from either side, then a count; exits 1 when any differ.
#
#   bench/same-pixels.sh FOLDER_A FOLDER_B
set -euo pipefail
a="$(realpath "$1")"
b="$(realpath "$2")"
command -v convert >/dev/null || { echo "missing: convert (ImageMagick)" >&2; exit 1; }
digest() { convert "$1" -alpha on -depth 8 rgba:- 2>/dev/null | md5sum | cut -d' ' -f1; }
export -f digest
compared=0 differ=0
while IFS= read -r name; do
    if [ ! -f "$b/$name" ]; then
        echo "only in $a: $name"
        differ=$((differ + 1))
        continue
    fi
    compared=$((compared + 1))
    [ "$(digest "$a/$name")" = "$(digest "$b/$name")" ] || { echo "differs: $name"; differ=$((differ + 1)); }
done < <(cd "$a" && find . -type f -iname '*.png' | sort)
while IFS= read -r name; do
    [ -f "$a/$name" ] || { echo "only in $b: $name"; differ=$((differ + 1)); }
done < <(cd "$b" && find . -type f -iname '*.png' | sort)
echo "$compared pictures compared, $differ differ or are missing"
((differ == 0))
