#!/usr/bin/python3
"""Times the extraction page of a wizard already running with one PDF on its start page
(`--wizard FILE`), through the accessibility bus as a screen reader would read it.

    wizard-thumbnails.py

Presses the start page's Next, which opens the extraction page and starts its pass, and waits
until the page shows its count ("Total images found:" and the number). Prints the seconds
between the press and the count, then the count. The labels of the extraction page are found
once, while its list is still empty, and only they are read again: reading the whole tree
would walk hundreds of thumbnails and load the program it measures.
"""
import sys
import time

import pyatspi

TITLE = "TolvenTools PDF Image Extractor v2.0"
CAPTION = "Total images found:"


def walk(node, found):
    try:
        found.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, found)
    except Exception:
        # A window that went while it was read.
        pass
    return found


def windows():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == TITLE:
            return [app.getChildAtIndex(j) for j in range(app.childCount)
                    if app.getChildAtIndex(j) is not None]
    return []


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def until(test, seconds, pause=0.01):
    end = time.time() + seconds
    while time.time() < end:
        got = test()
        if got:
            return got
        time.sleep(pause)
    return None


def next_button():
    for window in windows():
        if not showing(window):
            continue
        for node in walk(window, []):
            try:
                if node.getRoleName() == "push button" and node.name == "Next" and showing(node):
                    return node
            except Exception:
                pass
    return None


def extraction_labels(start_page):
    """The labels of the first window shown other than the start page, once it has a
    "Total images found:" caption (shown or not)."""
    for window in windows():
        if window == start_page or not showing(window):
            continue
        labels = [n for n in walk(window, []) if n.getRoleName() == "label"]
        if any(n.name == CAPTION for n in labels):
            return labels
    return None


def main():
    button = until(next_button, 60, 0.1)
    if not button:
        print("FAIL: no Next button on the start page")
        return 1
    start_page = next((w for w in windows() if showing(w)), None)
    started = time.monotonic()
    button.queryAction().doAction(0)
    labels = until(lambda: extraction_labels(start_page), 60)
    if not labels:
        print("FAIL: the extraction page did not open")
        return 1
    caption = next(n for n in labels if n.name == CAPTION)

    def count():
        if not showing(caption):
            return None
        for node in labels:
            try:
                if node.name.isdigit() and showing(node):
                    return node.name
            except Exception:
                pass
        return None
    shown = until(count, 600)
    if not shown:
        print("FAIL: no count shown")
        return 1
    print("%.3f %s" % (time.monotonic() - started, shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
