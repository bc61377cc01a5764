#!/usr/bin/python3
# Reads the accessible tree of one process from the desktop's accessibility
# bus, as a screen reader would, and prints one JSON line: the role and name of
# every node under its windows.
#   atspi.py PID
import json
import sys

import pyatspi


def walk(node, out, depth=0):
    if node is None or depth > 60 or len(out) > 5000:
        return
    try:
        out.append({"role": node.getRoleName(), "name": node.name or ""})
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), out, depth + 1)
    except Exception:  # a node that went away while being read
        pass


def main():
    pid = int(sys.argv[1])
    nodes = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, nodes)
        except Exception:
            continue
    print(json.dumps(nodes, ensure_ascii=False))


main()
