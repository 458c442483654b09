#!/usr/bin/env python3
"""Images recovered from damaged PDFs, side by side with `mutool extract`, in one run.

    bench/recovery-vs-mutool.py [--build DIR] [--show all|worse] DAMAGED_DIR

For each PDF: the images that `pdf-image-extractor extract --only images` writes (the whole
pipeline: extraction pass, recovery stage), the images `mutool extract` writes (fonts not
counted), and the complete image objects in the file's bytes (bench/count-complete-images.py),
each matched by object number; the wall time of both tools and their ratio. A file that takes
us more than 5 s is flagged. Totals close the table.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib

counter = importlib.import_module("count-complete-images")

OURS = re.compile(r"-image-(\d+)(?:-\d+)?\.\w+$")
MUTOOL = re.compile(r"^image-(\d+)\.\w+$")


def run(cmd, cwd=None):
    start = time.monotonic()
    try:
        subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
    except subprocess.TimeoutExpired:
        pass
    return time.monotonic() - start


def numbers(folder, pattern):
    found = set()
    for name in os.listdir(folder):
        m = pattern.search(name)
        if m:
            found.add(int(m.group(1)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--show", default="all", choices=["all", "worse"])
    parser.add_argument("folder")
    args = parser.parse_args()
    tool = os.path.abspath(os.path.join(args.build, "src", "pdf-image-extractor"))
    files = sorted(f for f in os.listdir(args.folder) if f.lower().endswith(".pdf"))
    rows = []
    with tempfile.TemporaryDirectory(prefix="tt-bench-recovery-") as tmp:
        for name in files:
            path = os.path.abspath(os.path.join(args.folder, name))
            ours_dir = os.path.join(tmp, "ours")
            mu_dir = os.path.join(tmp, "mutool")
            for d in (ours_dir, mu_dir):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            t_ours = run([tool, "extract", "--only", "images", "-q", "-j", "1", "-o", ours_dir,
                          path])
            t_mu = run(["mutool", "extract", path], cwd=mu_dir)
            with open(path, "rb") as f:
                complete = counter.complete_numbers(f.read())
            ours = numbers(ours_dir, OURS)
            mu = numbers(mu_dir, MUTOOL)
            rows.append((name, complete, ours, mu, t_ours, t_mu, os.path.getsize(path)))

    print("%-48s %5s %5s %5s %5s %8s %8s %6s" % ("file", "compl", "got", "ours", "mutool",
                                                 "ours s", "mutool s", "ratio"))
    for name, complete, ours, mu, t_ours, t_mu, size in rows:
        worse = len(ours) < len(mu) or len(ours & complete) < len(complete)
        if args.show == "worse" and not worse and t_ours <= 5:
            continue
        flag = ""
        if len(ours) < len(mu):
            flag += " FEWER"
        if len(ours & complete) < len(complete):
            flag += " MISSED %d" % (len(complete) - len(ours & complete))
        if t_ours > 5:
            flag += " SLOW"
        print("%-48s %5d %5d %5d %5d %8.2f %8.2f %6.2f%s" % (
            name[:48], len(complete), len(ours & complete), len(ours), len(mu), t_ours, t_mu,
            t_ours / t_mu if t_mu > 0 else 0, flag))

    n = len(rows)
    ours_files = sum(1 for r in rows if r[2])
    mu_files = sum(1 for r in rows if r[3])
    fewer = sum(1 for r in rows if len(r[2]) < len(r[3]))
    present = sum(len(r[1]) for r in rows)
    got = sum(len(r[1] & r[2]) for r in rows)
    t_ours = sum(r[4] for r in rows)
    t_mu = sum(r[5] for r in rows)
    ratios = sorted(r[4] / r[5] for r in rows if r[5] > 0)
    over2 = sum(1 for x in ratios if x > 2)
    slow = sum(1 for r in rows if r[4] > 5 and r[6] < 5 << 20)
    print()
    print("files: %d; with images: ours %d, mutool %d; files where ours < mutool: %d" % (
        n, ours_files, mu_files, fewer))
    print("images: ours %d, mutool %d; complete image objects recovered %d of %d" % (
        sum(len(r[2]) for r in rows), sum(len(r[3]) for r in rows), got, present))
    if ratios:
        print("time: ours %.1f s, mutool %.1f s (ratio %.2f); per file median ratio %.2f, "
              "max %.2f, %d files over 2x; %d files under 5 MB over 5 s" % (
                  t_ours, t_mu, t_ours / t_mu, ratios[len(ratios) // 2], ratios[-1], over2,
                  slow))


if __name__ == "__main__":
    main()
