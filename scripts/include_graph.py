#!/usr/bin/env python3
"""Prints the include graph of the source folders (of the tree given, or this one): for each folder, the other
folders its files include and how many times. --files lists every include
that crosses folders, one "file: header" a line."""
import os
import re
import sys

# host/ is in rooms, each a node of its own; "host" is the files at its top.
FOLDERS = ["app", "timeline", "fx", "player", "sound", "resources", "platform", "machine",
           "host/window", "host/web", "host/record", "host/live", "host", "host/io", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def folder_of(header):
    """The folder a header belongs to: host/live for host/live/osd.h, host for host/frame_pixels.h."""
    parts = header.split("/")
    if parts[0] == "host" and len(parts) > 2:
        return "host/" + parts[1]
    return parts[0]


def sources(root, folder):
    top = os.path.join(root, folder)
    for dirpath, dirnames, names in os.walk(top):
        dirnames.sort()
        if folder == "host":
            dirnames.clear()  # the rooms are folders of their own
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def crossings(root):
    for folder in FOLDERS:
        for path in sources(root, folder):
            with open(path, encoding="utf-8") as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    target = folder_of(header)
                    if target in FOLDERS and target != folder:
                        yield folder, os.path.relpath(path, root), header, target


def main():
    args = [a for a in sys.argv[1:] if a != "--files"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges = list(crossings(root))
    if "--files" in sys.argv[1:]:
        for _, path, header, _ in edges:
            print(f"{path}: {header}")
        return
    for folder in FOLDERS:
        counts = {}
        for source, _, _, target in edges:
            if source == folder:
                counts[target] = counts.get(target, 0) + 1
        listed = ", ".join(f"{t} {counts[t]}" for t in FOLDERS if t in counts)
        print(f"{folder + ':':13} {listed or '-'}")


if __name__ == "__main__":
    main()
