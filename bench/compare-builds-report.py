#!/usr/bin/env python3
"""The differences between two builds' runs that bench/compare-builds.sh made.

    bench/compare-builds-report.py OUT_DIR

For every file and way (runs/<index>/<way>/{old,new}/ with stdout, stderr, rc, ms, out/):
exit status, summary line (its time left out), the other lines printed, the output names,
and for each picture on both sides whether its pixels are equal: equal bytes are equal
pixels; otherwise both are decoded with PIL and compared as RGBA. Prints the rows that
differ and totals; writes every row to OUT_DIR/report.tsv.
"""
import hashlib
import json
import os
import re
import sys
from concurrent.futures import ProcessPoolExecutor

from PIL import Image

Image.MAX_IMAGE_PIXELS = None
WAYS = ["extract", "original", "alpha", "list"]
TIME = re.compile(r"\(\d+(\.\d+)? (s|ms|min)\)")


def read(path, default=""):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return default


def normalise(text):
    return [TIME.sub("(T)", line) for line in text.splitlines() if line.strip()]


def summary_and_rest(stdout):
    lines = normalise(stdout)
    # The closing summary is the last line that counts files ("1 file: ...", "3 files: ...").
    for i in range(len(lines) - 1, -1, -1):
        if re.match(r"^\d+ files?:", lines[i]):
            return lines[i], lines[:i] + lines[i + 1 :]
    return "", lines


def canonical(line):
    """A JSON line with its keys sorted (so that a change of order is no difference)."""
    try:
        return json.dumps(json.loads(line), sort_keys=True)
    except ValueError:
        return line


def outputs(folder):
    names = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            names[os.path.relpath(path, folder)] = path
    return names


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pixels(path):
    with Image.open(path) as im:
        im.load()
        return im.size, im.convert("RGBA").tobytes()


def same_picture(pair):
    """'bytes', 'pixels' (decoded equal), or why not."""
    a, b = pair
    if os.path.getsize(a) == os.path.getsize(b) and digest(a) == digest(b):
        return "bytes"
    try:
        pa = pixels(a)
    except Exception as e:  # noqa: BLE001 - a picture PIL can't read is reported as such
        return "old undecodable: %s" % e
    try:
        pb = pixels(b)
    except Exception as e:  # noqa: BLE001
        return "new undecodable: %s" % e
    if pa[0] != pb[0]:
        return "size %dx%d -> %dx%d" % (pa[0] + pb[0])
    if pa[1] != pb[1]:
        differing = sum(1 for x, y in zip(pa[1][::4], pb[1][::4]) if x != y)
        return "pixels differ (%d of %d red samples)" % (differing, pa[0][0] * pa[0][1])
    return "pixels"


def compare(run_dir, way, pool):
    old = os.path.join(run_dir, way, "old")
    new = os.path.join(run_dir, way, "new")
    row = {"way": way}
    row["rc"] = (read(os.path.join(old, "rc")).strip(), read(os.path.join(new, "rc")).strip())
    row["ms"] = (int(read(os.path.join(old, "ms"), "0")), int(read(os.path.join(new, "ms"), "0")))
    diffs = []
    if row["rc"][0] != row["rc"][1]:
        diffs.append("exit %s -> %s" % row["rc"])
    printed_old = read(os.path.join(old, "stdout"))
    printed_new = read(os.path.join(new, "stdout"))
    if way == "list":
        lo = sorted(canonical(x) for x in normalise(printed_old))
        ln = sorted(canonical(x) for x in normalise(printed_new))
        if lo != ln:
            only_old = [x for x in lo if x not in ln]
            only_new = [x for x in ln if x not in lo]
            diffs.append("list %d -> %d rows; old only: %s; new only: %s" % (
                len(lo), len(ln), only_old[:1], only_new[:1]))
        row["summary"] = ("%d rows" % len(lo), "%d rows" % len(ln))
    else:
        sum_o, rest_o = summary_and_rest(printed_old)
        sum_n, rest_n = summary_and_rest(printed_new)
        row["summary"] = (sum_o, sum_n)
        if sum_o != sum_n:
            diffs.append("summary %r -> %r" % (sum_o, sum_n))
        if rest_o != rest_n:
            diffs.append("lines %r -> %r" % (
                [x for x in rest_o if x not in rest_n][:3], [x for x in rest_n if x not in rest_o][:3]))
    eo = normalise(read(os.path.join(old, "stderr")))
    en = normalise(read(os.path.join(new, "stderr")))
    if eo != en:
        diffs.append("stderr %r -> %r" % ([x for x in eo if x not in en][:3],
                                           [x for x in en if x not in eo][:3]))
    if way != "list":
        no, nn = outputs(os.path.join(old, "out")), outputs(os.path.join(new, "out"))
        gone = sorted(set(no) - set(nn))
        added = sorted(set(nn) - set(no))
        if gone or added:
            diffs.append("names: %d gone %s, %d new %s" % (len(gone), gone[:4], len(added), added[:4]))
        common = sorted(set(no) & set(nn))
        verdicts = list(pool.map(same_picture, [(no[n], nn[n]) for n in common], chunksize=8))
        unequal = [(n, v) for n, v in zip(common, verdicts) if v not in ("bytes", "pixels")]
        row["pictures"] = "%d common, %d same bytes, %d same pixels, %d differ" % (
            len(common), verdicts.count("bytes"), verdicts.count("pixels"), len(unequal))
        for n, v in unequal[:4]:
            diffs.append("picture %s: %s" % (n, v))
    else:
        row["pictures"] = ""
    row["diffs"] = diffs
    return row


def main():
    out = sys.argv[1]
    runs = sorted(os.listdir(os.path.join(out, "runs")))
    totals = {w: [0, 0, 0] for w in WAYS}  # old ms, new ms, rows that differ
    differing_files = 0
    with ProcessPoolExecutor(max_workers=6) as pool, \
            open(os.path.join(out, "report.tsv"), "w") as tsv:
        tsv.write("file\tway\trc_old\trc_new\tms_old\tms_new\tsummary_old\tsummary_new\t"
                  "pictures\tdifferences\n")
        for index in runs:
            run_dir = os.path.join(out, "runs", index)
            source = read(os.path.join(run_dir, "source")).strip()
            shown = False
            for way in WAYS:
                if not os.path.isdir(os.path.join(run_dir, way)):
                    continue
                row = compare(run_dir, way, pool)
                totals[way][0] += row["ms"][0]
                totals[way][1] += row["ms"][1]
                tsv.write("\t".join([source, way, *row["rc"], str(row["ms"][0]), str(row["ms"][1]),
                                     *row["summary"], row["pictures"], " | ".join(row["diffs"])])
                          + "\n")
                if row["diffs"]:
                    totals[way][2] += 1
                    if not shown:
                        print("\n== %s" % source)
                        shown = True
                        differing_files += 1
                    print("  %-8s rc %s/%s  %5d/%5d ms  %s" % (way, *row["rc"], *row["ms"],
                                                              row["pictures"]))
                    for d in row["diffs"]:
                        print("      " + d)
    print("\n%d files, %d with differences" % (len(runs), differing_files))
    print("%-9s %10s %10s %6s %8s" % ("way", "old_ms", "new_ms", "ratio", "differ"))
    for w in WAYS:
        o, n, d = totals[w]
        print("%-9s %10d %10d %6.2f %8d" % (w, o, n, n / o if o else 0, d))


if __name__ == "__main__":
    main()
