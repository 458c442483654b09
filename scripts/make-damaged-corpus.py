#!/usr/bin/env python3
"""Makes damaged variants of PDF files, the same ones on every run (fixed seed).

    scripts/make-damaged-corpus.py OUT_DIR SOURCE.pdf|SOURCE_DIR...

Each source gives up to eleven variants in OUT_DIR, named <source>--<damage>.pdf:
cut at 25/50/75/90 %, the cross-reference table removed, startxref zeroed, the trailer
removed, the header line removed, the page tree root's dictionary replaced by random bytes of
the same length, the catalog's /Pages pointed at a missing object, and 20 random bytes
flipped in the middle third. A damage that does not apply to a source (no trailer to remove,
say) gives no variant.
"""
import os
import random
import re
import sys

SEED = 20261216

OBJ_HEADER = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")


def find_catalog(data):
    """(offset of the object header, pages number, offset and text of the /Pages ref)."""
    for m in re.finditer(rb"/Type\s*/Catalog\b", data):
        start = data.rfind(b" obj", 0, m.start())
        end = data.find(b"endobj", m.start())
        if start < 0 or end < 0:
            continue
        body = data[start:end]
        ref = re.search(rb"/Pages\s+(\d+)\s+(\d+)\s+R", body)
        if ref:
            return int(ref.group(1)), start + ref.start(), ref.group(0)
    return None


def object_dict_span(data, number):
    """Offsets of the outermost << >> of the last 'number 0 obj' in data."""
    best = None
    for m in re.finditer(rb"(?<![0-9])%d\s+0\s+obj\b" % number, data):
        best = m
    if not best:
        return None
    start = data.find(b"<<", best.end())
    if start < 0 or start - best.end() > 16:
        return None
    depth = 0
    i = start
    while i < len(data) - 1:
        pair = data[i:i + 2]
        if pair == b"<<":
            depth += 1
            i += 2
            continue
        if pair == b">>":
            depth -= 1
            i += 2
            if depth == 0:
                return start, i
            continue
        i += 1
    return None


def cut(fraction):
    def damage(data, rng):
        return data[: int(len(data) * fraction)]
    return damage


def xref_removed(data, rng):
    pos = data.rfind(b"\nxref")
    if pos >= 0:
        end = data.find(b"trailer", pos)
        if end < 0:
            return None
        return data[: pos + 1] + data[end:]
    # A cross-reference stream: the object that holds it goes.
    m = None
    for m in re.finditer(rb"/Type\s*/XRef\b", data):
        pass
    if not m:
        return None
    start = data.rfind(b" obj", 0, m.start())
    start = data.rfind(b"\n", 0, start) + 1
    end = data.find(b"endobj", m.start())
    if end < 0:
        return None
    return data[:start] + data[end + 6:]


def startxref_zeroed(data, rng):
    m = None
    for m in re.finditer(rb"startxref\s+(\d+)", data):
        pass
    if not m:
        return None
    return data[: m.start(1)] + b"0" + data[m.end(1):]


def trailer_removed(data, rng):
    pos = data.rfind(b"trailer")
    if pos < 0:
        return None
    end = data.find(b"startxref", pos)
    if end < 0:
        return None
    return data[:pos] + data[end:]


def header_removed(data, rng):
    if not data.startswith(b"%PDF"):
        return None
    end = data.find(b"\n")
    return data[end + 1:] if end >= 0 else None


def page_root_garbled(data, rng):
    cat = find_catalog(data)
    if not cat:
        return None
    span = object_dict_span(data, cat[0])
    if not span:
        return None
    start, end = span
    noise = bytes(rng.randrange(256) for _ in range(end - start))
    return data[:start] + noise + data[end:]


def pages_missing(data, rng):
    cat = find_catalog(data)
    if not cat:
        return None
    numbers = [int(m.group(1)) for m in OBJ_HEADER.finditer(data)]
    missing = max(numbers, default=0) + 1000
    _, offset, text = cat
    new = b"/Pages %d 0 R" % missing
    return data[:offset] + new + data[offset + len(text):]


def bytes_flipped(data, rng):
    third = len(data) // 3
    if third < 20:
        return None
    out = bytearray(data)
    for pos in rng.sample(range(third, 2 * third), 20):
        out[pos] ^= 1 + rng.randrange(255)
    return bytes(out)


DAMAGES = [
    ("cut25", cut(0.25)),
    ("cut50", cut(0.50)),
    ("cut75", cut(0.75)),
    ("cut90", cut(0.90)),
    ("no-xref", xref_removed),
    ("startxref-zero", startxref_zeroed),
    ("no-trailer", trailer_removed),
    ("no-header", header_removed),
    ("pages-garbled", page_root_garbled),
    ("pages-missing", pages_missing),
    ("flipped", bytes_flipped),
]


def sources(args):
    for arg in args:
        if os.path.isdir(arg):
            for name in sorted(os.listdir(arg)):
                if name.lower().endswith(".pdf"):
                    yield os.path.join(arg, name)
        else:
            yield arg


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = 0
    for path in sources(sys.argv[2:]):
        with open(path, "rb") as f:
            data = f.read()
        stem = os.path.splitext(os.path.basename(path))[0]
        for name, damage in DAMAGES:
            rng = random.Random("%d/%s/%s" % (SEED, stem, name))
            damaged = damage(data, rng)
            if damaged is None or damaged == data:
                continue
            with open(os.path.join(out, "%s--%s.pdf" % (stem, name)), "wb") as f:
                f.write(damaged)
            made += 1
    print("%d damaged files in %s" % (made, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
