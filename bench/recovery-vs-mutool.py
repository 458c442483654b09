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
import resource
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib

counter = importlib.import_module("count-complete-images")

OURS = re.compile(r"-image-(\d+)(?:-\d+)?\.\w+$")
MUTOOL = re.compile(r"^image-(\d+)\.\w+$")


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(cmd, cwd=None):
    """Wall time and processor time (user + system) of one run. On a shared machine the
    processor time is the steadier figure."""
    start, cpu = time.monotonic(), cpu_of_children()
    try:
        subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
    except subprocess.TimeoutExpired:
        pass
    return time.monotonic() - start, cpu_of_children() - cpu


def numbers(folder, pattern, skip_flat=False):
    found = set()
    for name in os.listdir(folder):
        m = pattern.search(name)
        if m and not (skip_flat and flat_png(os.path.join(folder, name))):
            found.add(int(m.group(1)))
    return found


def flat_png(path):
    """True for an 8-bit PNG whose pixels are all alike: the padding a decoder writes where
    no row of the image survived, no picture. Also true for a JPEG file without a scan (the
    raw stream of an image cut before its data, or undecryptable bytes)."""
    if path.endswith(".jpg"):
        # A JPEG file starts with its SOI marker and holds a scan; the raw bytes of a stream
        # whose key is lost (an encrypted file cut before its /Encrypt) do neither.
        with open(path, "rb") as f:
            data = f.read()
        return not data.startswith(b"\xff\xd8") or b"\xff\xda" not in data
    if not path.endswith(".png"):
        return False
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if not header or header[2] != 8 or header[6] != 0:
        return False
    width, height, _, colour = header[:4]
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if not channels:
        return False
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    first = None
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            upleft = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upleft)) & 255
        if first is None:
            first = bytes(row[:channels])
        if bytes(row) != first * width:
            return False
        previous = row
    return True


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
            (t_ours, c_ours) = run([tool, "extract", "--only", "images", "-q", "-j", "1", "-o", ours_dir,
                          path])
            (t_mu, c_mu) = run(["mutool", "extract", path], cwd=mu_dir)
            with open(path, "rb") as f:
                complete = counter.complete_numbers(f.read())
            ours = numbers(ours_dir, OURS)
            mu = numbers(mu_dir, MUTOOL)
            mu_real = numbers(mu_dir, MUTOOL, skip_flat=True)
            rows.append((name, complete, ours, mu, t_ours, t_mu, os.path.getsize(path), mu_real,
                         c_ours, c_mu))

    print("%-48s %5s %5s %5s %5s %8s %8s %6s %6s" % ("file", "compl", "got", "ours", "mutool",
                                                     "ours s", "mutool s", "ratio", "cpu"))
    for name, complete, ours, mu, t_ours, t_mu, size, mu_real, c_ours, c_mu in rows:
        worse = len(ours) < len(mu) or len(ours & complete) < len(complete)
        if args.show == "worse" and not worse and t_ours <= 5:
            continue
        flag = ""
        if len(ours) < len(mu_real):
            flag += " FEWER"
        elif len(ours) < len(mu):
            flag += " (mutool: %d flat)" % (len(mu) - len(mu_real))
        if len(ours & complete) < len(complete):
            flag += " MISSED %d" % (len(complete) - len(ours & complete))
        if t_ours > 5:
            flag += " SLOW"
        print("%-48s %5d %5d %5d %5d %8.2f %8.2f %6.2f %6.2f%s" % (
            name[:48], len(complete), len(ours & complete), len(ours), len(mu), t_ours, t_mu,
            t_ours / t_mu if t_mu > 0 else 0, c_ours / c_mu if c_mu > 0 else 0, flag))

    n = len(rows)
    ours_files = sum(1 for r in rows if r[2])
    mu_files = sum(1 for r in rows if r[3])
    fewer = sum(1 for r in rows if len(r[2]) < len(r[3]))
    fewer_real = sum(1 for r in rows if len(r[2]) < len(r[7]))
    mu_real_files = sum(1 for r in rows if r[7])
    present = sum(len(r[1]) for r in rows)
    got = sum(len(r[1] & r[2]) for r in rows)
    t_ours = sum(r[4] for r in rows)
    t_mu = sum(r[5] for r in rows)
    ratios = sorted(r[4] / r[5] for r in rows if r[5] > 0)
    over2 = sum(1 for x in ratios if x > 2)
    slow = sum(1 for r in rows if r[4] > 5 and r[6] < 5 << 20)
    print()
    print("files: %d; with images: ours %d, mutool %d (%d without its flat ones); "
          "files where ours < mutool: %d (%d not counting mutool's flat images)" % (
              n, ours_files, mu_files, mu_real_files, fewer, fewer_real))
    print("images: ours %d, mutool %d (%d flat: all pixels alike, or a JPEG without data); complete image objects "
          "recovered %d of %d" % (
              sum(len(r[2]) for r in rows), sum(len(r[3]) for r in rows),
              sum(len(r[3]) - len(r[7]) for r in rows), got, present))
    c_ours = sum(r[8] for r in rows)
    c_mu = sum(r[9] for r in rows)
    cpu_ratios = sorted(r[8] / r[9] for r in rows if r[9] > 0)
    if cpu_ratios:
        print("processor time: ours %.1f s, mutool %.1f s (ratio %.2f); per file median ratio "
              "%.2f" % (c_ours, c_mu, c_ours / c_mu if c_mu else 0,
                        cpu_ratios[len(cpu_ratios) // 2]))
    if ratios:
        print("time: ours %.1f s, mutool %.1f s (ratio %.2f); per file median ratio %.2f, "
              "max %.2f, %d files over 2x; %d files under 5 MB over 5 s" % (
                  t_ours, t_mu, t_ours / t_mu, ratios[len(ratios) // 2], ratios[-1], over2,
                  slow))


if __name__ == "__main__":
    main()
