#!/usr/bin/env bash
# Makes the benchmarks' folder tree once: 20,000 PDF names among 200,000 other files in 2,000
# nested folders, with a fixed seed so every run sees the same tree.
#   bench/make_search_tree.sh TREE
set -euo pipefail
tree=$1
if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    python3 - "$tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(7)
folders = [root]
for i in range(2000):                       # 2,000 folders, up to 5 levels deep
    parent = random.choice(folders) if len(folders) < 400 or random.random() < 0.5 else folders[-1]
    if parent.count(os.sep) - root.count(os.sep) >= 5:
        parent = root
    d = os.path.join(parent, f"d{i}")
    folders.append(d)
for d in folders:
    os.makedirs(d, exist_ok=True)
exts = ["txt", "jpg", "docx", "png", "xml", "pdf.bak", "c", "h"]
n = 0
for i in range(200000):
    open(os.path.join(random.choice(folders), f"f{i}.{random.choice(exts)}"), "w").close()
for i in range(20000):
    open(os.path.join(random.choice(folders), f"p{i}." + random.choice(["pdf", "PDF", "Pdf"])), "w").close()
PY
    touch "$tree/.complete"
fi

