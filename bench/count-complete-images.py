#!/usr/bin/env python3
"""Counts the complete image objects in the bytes of PDF files: an object header (any
generation), a dictionary with /Subtype /Image, and stream data through "endstream".
Each object number counts once.

    bench/count-complete-images.py FILE.pdf...      prints "<count> <file>" per file
"""
import re
import sys

HEADER = re.compile(rb"(?<![0-9])(\d+)\s+(\d+)\s+obj\b")
IMAGE = re.compile(rb"/Subtype\s*/Image\b")


def complete_numbers(data):
    numbers = set()
    headers = list(HEADER.finditer(data))
    for i, m in enumerate(headers):
        stream = data.find(b"stream", m.end())
        if stream < 0:
            continue
        following = headers[i + 1].start() if i + 1 < len(headers) else len(data)
        # The dictionary ends where the stream keyword starts; another header before it
        # means this object has no stream.
        if stream > following:
            continue
        if not IMAGE.search(data, m.end(), stream):
            continue
        end = data.find(b"endstream", stream + 6)
        if end < 0:
            continue
        # A header between the stream keyword and "endstream" (outside the data proper)
        # means the stream was cut and another object's "endstream" was found.
        later = HEADER.search(data, stream + 6, end)
        if later and data.rfind(b"endobj", stream, later.start()) >= 0:
            continue
        numbers.add(int(m.group(1)))
    return numbers


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            print(len(complete_numbers(f.read())), path)


if __name__ == "__main__":
    main()
