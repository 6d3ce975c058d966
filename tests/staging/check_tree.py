#!/usr/bin/env python3
"""check_tree.py PRODUCT_DIR: the staged product tree and its install list
PRODUCT_DIR/install.lst name the same things.

Records are read as the installer reads them: a line that follows a line
break and starts with D (directory) or F (file), then the name and the mode
between double quotes.  The tree and the list must agree in both
directions: every file of the tree (install.lst itself aside) is an F
record and every F record a file of the tree; the same for directories
and D records.  Each mode is three octal digits, a directory comes after
the directory that holds it, and a file is executable in the tree exactly
when its mode gives the owner the execute bit.  Prints every disagreement;
exit status 1 when there is one."""
import os
import re
import stat
import sys

RECORD = re.compile(r'^([DF])[^"]*"([^"]*)"[^"]*"([^"]*)"')


def read_list(path):
    with open(path, "rb") as f:
        lines = re.split(rb"[\r\n]+", f.read())
    records = []
    for line in lines[1:]:   # the first line is never a record
        m = RECORD.match(line.decode("latin-1"))
        if m:
            records.append(m.groups())
    return records


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    top = sys.argv[1]
    problems = []
    try:
        records = read_list(os.path.join(top, "install.lst"))
    except OSError as e:
        print("check_tree: %s" % e)
        return 1
    listed = {"D": {}, "F": {}}
    for kind, name, mode in records:
        if name in listed[kind]:
            problems.append("%s %s listed twice" % (kind, name))
        listed[kind][name] = mode
        if not re.fullmatch(r"[0-7]{3}", mode):
            problems.append("%s %s has mode %r" % (kind, name, mode))
        parent = os.path.dirname(name)
        if parent and parent not in listed["D"]:
            problems.append("%s %s comes before its directory %s" % (kind, name, parent))

    dirs, files = set(), set()
    for root, subdirs, names in os.walk(top):
        rel = os.path.relpath(root, top)
        for d in subdirs:
            dirs.add(os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/"))
        for n in names:
            files.add(os.path.normpath(os.path.join(rel, n)).replace(os.sep, "/"))
    files.discard("install.lst")

    for name in sorted(files - set(listed["F"])):
        problems.append("file not in the list: %s" % name)
    for name in sorted(set(listed["F"]) - files):
        problems.append("listed file missing from the tree: %s" % name)
    for name in sorted(dirs - set(listed["D"])):
        problems.append("directory not in the list: %s" % name)
    for name in sorted(set(listed["D"]) - dirs):
        problems.append("listed directory missing from the tree: %s" % name)
    for name in sorted(files & set(listed["F"])):
        mode = listed["F"][name]
        if not re.fullmatch(r"[0-7]{3}", mode):
            continue
        listed_x = bool(int(mode, 8) & stat.S_IXUSR)
        tree_x = bool(os.stat(os.path.join(top, name)).st_mode & stat.S_IXUSR)
        if listed_x != tree_x:
            problems.append("%s: mode %s but %s in the tree" % (
                name, mode, "executable" if tree_x else "not executable"))

    for p in problems:
        print("check_tree: %s" % p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
