#!/usr/bin/env bash
# What the command line's JSON costs, two builds side by side in one run: list --json over a
# folder of PDFs, extract --resume reading back (and rewriting) a manifest of 100,000 records,
# and an extract of the folder writing its manifest. Prints each build's best wall time of five runs and peak memory, the ratio of the
# second to the first, and whether list --json gave the same bytes.
#
#   bench/json-costs.sh BEFORE_EXE [AFTER_EXE [PDF_FOLDER]]
set -euo pipefail
cd "$(dirname "$0")/.."

before="${1:?usage: bench/json-costs.sh BEFORE_EXE [AFTER_EXE [PDF_FOLDER]]}"
after="${2:-build/src/pdf-image-extractor}"
corpus="${3:-/work/shared/corpus/sample-files}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A manifest of 100,000 records in runs of four (claim, picture, file, complete) over 25,000
# sources, none of them this run's: read, kept and rewritten whole by every resume.
python3 - "$scratch/records.jsonl" <<'PY'
import hashlib, json, sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    for n in range(25000):
        source = f"/srv/archive/box-{n // 500:03d}/scan-{n:06d}.pdf"
        output = f"/srv/out/scan-{n:06d}-page-001.png"
        digest = hashlib.sha256(source.encode()).hexdigest()
        for record in (
            {"record": "claim", "source": source, "output": output, "bytes": 81234, "sha256": digest},
            {"record": "picture", "source": source, "kind": "page", "page": 1, "output": output,
             "width": 2480, "height": 3508, "format": "png", "bytes": 81234, "sha256": digest},
            {"record": "file", "source": source, "status": "written", "reason": ""},
            {"record": "complete", "source": source, "status": "written", "pictures": 1},
        ):
            f.write(json.dumps(record, separators=(",", ":")) + "\n")
PY
pdf=$(find "$corpus" -maxdepth 1 -iname '*.pdf' | sort | head -1)

# best LABEL COMMAND...: the best wall time of five runs and the peak resident memory, in
# seconds and KiB; a fresh copy of the manifest before each run.
best() {
    local label="$1"; shift
    local fastest="" peak=0 t m
    for _ in 1 2 3 4 5; do
        cp "$scratch/records.jsonl" "$scratch/manifest.jsonl"
        rm -rf "$scratch/out" "$scratch/written.jsonl"
        /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>&1 || true
        read -r t m < <(tail -1 "$scratch/time")
        if [[ -z "$fastest" ]] || (($(echo "$t < $fastest" | bc -l))); then fastest=$t; fi
        ((m > peak)) && peak=$m
    done
    echo "$fastest $peak"
}

printf '%-34s %10s %10s %10s %10s %7s\n' figure before-s after-s before-KiB after-KiB ratio
row() {
    local name="$1"; shift
    read -r bt bm < <(best before "$before" "$@")
    read -r at am < <(best after "$after" "$@")
    printf '%-34s %10s %10s %10s %10s %7.2f\n' "$name" "$bt" "$at" "$bm" "$am" \
        "$(echo "$at / $bt" | bc -l)"
}
"$before" list --json "$corpus" >"$scratch/before.jsonl" 2>/dev/null || true
"$after" list --json "$corpus" >"$scratch/after.jsonl" 2>/dev/null || true
row "list --json (sample folder)" list --json "$corpus"
row "extract --resume (100,000 records)" extract -q -j 1 -o "$scratch/out" \
    --manifest "$scratch/manifest.jsonl" --resume "$pdf"
row "extract --manifest (sample folder)" extract -q -j 1 -o "$scratch/out" \
    --manifest "$scratch/written.jsonl" "$corpus"
if cmp -s "$scratch/before.jsonl" "$scratch/after.jsonl"; then
    echo "list --json: the same bytes ($(wc -l <"$scratch/after.jsonl") lines)"
else
    echo "list --json: the bytes differ"
    diff "$scratch/before.jsonl" "$scratch/after.jsonl" | head -6
fi
