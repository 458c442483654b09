#!/usr/bin/python3
"""Reads and drives the wizard through the accessibility bus, as a screen reader would.

    wizard-accessible.py COMMAND [ARG] ...   (commands run in turn; the first failure ends)

    settext TEXT     puts TEXT into the start page's path box
    press NAME       presses the push button named NAME on the newest window that has one
    selected NAME    waits until the check box or radio button named NAME shows as selected
    unselected NAME  waits until the check box or radio button named NAME shows as not selected
    wait TEXT        waits until something the program shows (a label, a list's line) holds
                     TEXT; prints it
    absent TEXT      nothing the program shows holds TEXT, for a second
    focused ROLE     waits until what has the keyboard focus is of ROLE (e.g. text)
    type TEXT        types TEXT with the keyboard (xdotool) into the window that has the focus
    key KEYS         presses KEYS (xdotool's names, e.g. ctrl+a, Return)
    windows N        waits until the program shows N windows
    shot FILE        saves the screen as FILE (nothing when FILE is empty)
"""
import subprocess
import sys
import time

import pyatspi

TITLE = "TolvenTools PDF Image Extractor v2.0"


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
    # Every running copy of the program, in the order they came on the bus.
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.name != TITLE:
                continue
            found += [app.getChildAtIndex(j) for j in range(app.childCount)
                      if app.getChildAtIndex(j) is not None and
                      app.getChildAtIndex(j).getState().contains(pyatspi.STATE_SHOWING)]
        except Exception:
            # A copy that ended while it was read.
            pass
    return found


def until(test, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        got = test()
        if got:
            return got
        time.sleep(0.2)
    return None


def shown_texts():
    texts = []
    for window in windows():
        for node in walk(window, []):
            try:
                if node.name:
                    texts.append(node.name)
            except Exception:
                pass
    return texts


def button(name):
    for window in reversed(windows()):
        for node in walk(window, []):
            try:
                if node.getRoleName() == "push button" and node.name == name:
                    return node
            except Exception:
                pass
    return None


def run(command, argument):
    if command == "settext":
        def box():
            for window in windows():
                for node in walk(window, []):
                    if node.getRoleName() == "text":
                        return node
            return None
        node = until(box)
        if not node:
            return "no path box"
        node.queryEditableText().setTextContents(argument)
        return None
    if command == "press":
        node = until(lambda: button(argument))
        if not node:
            return "no button " + argument
        node.queryAction().doAction(0)
        return None
    def choice():
        for window in reversed(windows()):
            for node in walk(window, []):
                try:
                    if node.getRoleName() in ("check box", "radio button") and \
                            node.name == argument:
                        return node
                except Exception:
                    pass
        return None
    if command == "check":
        # A check box or radio button, by its text: clicked once.
        node = until(choice)
        if not node:
            return "no check box or radio button " + argument
        node.queryAction().doAction(0)
        return None
    if command in ("selected", "unselected"):
        # As a screen reader tells it: the button's checked state on the bus.
        want = command == "selected"

        def shown():
            node = choice()
            if node and node.getState().contains(pyatspi.STATE_CHECKED) == want:
                return node
            return None
        if not until(shown):
            return argument + " is not shown as " + command
        return None
    if command == "wait":
        text = until(lambda: next((t for t in shown_texts() if argument in t), None))
        if not text:
            return "nothing shown holds " + repr(argument) + "; shown: " + repr(shown_texts())
        print("shown: " + text)
        return None
    if command == "absent":
        time.sleep(1)
        held = [t for t in shown_texts() if argument in t]
        if held:
            return "shown, though it should not be: " + repr(held)
        return None
    if command == "focused":
        def focused():
            for window in windows():
                for node in walk(window, []):
                    try:
                        if (node.getState().contains(pyatspi.STATE_FOCUSED) and
                                node.getRoleName() == argument):
                            return node
                    except Exception:
                        pass
            return None
        if not until(focused):
            return "nothing of role " + argument + " has the focus"
        return None
    if command in ("type", "key"):
        # The window manager gives a new window the focus a moment after it is shown.
        time.sleep(0.5)
        extra = ["--delay", "20"] if command == "type" else []
        if subprocess.run(["xdotool", command] + extra + [argument], check=False).returncode:
            return "xdotool " + command + " failed"
        return None
    if command == "shot":
        if argument:
            # The box has been mapped; give the window manager a moment to draw it.
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", argument], check=False)
        return None
    if command == "windows":
        if not until(lambda: len(windows()) == int(argument)):
            return "not %s windows but %d" % (argument, len(windows()))
        return None
    return "unknown command " + command


def main(arguments):
    for i in range(0, len(arguments), 2):
        failure = run(arguments[i], arguments[i + 1])
        if failure:
            print("FAIL: " + failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
