#!/usr/bin/python3
"""check_pe.py: checks the headers and imports of Windows programs and DLLs,
read with pefile (Debian's python3-pefile, hence Debian's own python3).

    check_pe.py [--machine i386|amd64] [--subsystem console|gui]
                [--imports DLL,...] [--system-only] PATH...
    check_pe.py --loadable PRODUCT_DIR

The first form checks every PATH, a program or DLL, or a folder whose
programs and DLLs are all taken (at least one must be there): the format
(PE32 for i386, PE32+ for amd64), the subsystem, DLLs that must be among
the imports, and with --system-only that every imported DLL is Windows'
own.  The second form checks that every program and DLL of a product tree
loads on a clean PC: each DLL that one of them imports is Windows' own or
ships in the product's bin/, the folder of the programs, where the loader
looks first, and every routine taken from a shipped DLL is one that it
exports.  Prints each finding; exit status 1 when there is one.
"""
import argparse
import os
import re
import sys

import pefile

# The DLLs of Windows itself that the product may import: what every
# Windows since XP has in its system folder.
SYSTEM = re.compile(r"(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|imm32"
                    r"|netapi32|userenv|ws2_32|msvcrt|version|winmm|shlwapi|api-ms-win-.*)\.dll",
                    re.IGNORECASE)
MACHINES = {"i386": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], pefile.OPTIONAL_HEADER_MAGIC_PE),
            "amd64": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"],
                      pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)}
SUBSYSTEMS = {"console": pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"],
              "gui": pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]}

findings = []


def finding(text):
    print("check_pe: " + text)
    findings.append(text)


def programs(path):
    """path itself, or the programs and DLLs under the folder path, sorted."""
    if not os.path.isdir(path):
        return [path]
    found = sorted(os.path.join(d, f) for d, _, files in os.walk(path) for f in files
                   if f.lower().endswith((".exe", ".dll")))
    if not found:
        finding("no program or DLL under " + path)
    return found


def load(path):
    """The parsed image with its imports and exports, or None (reported)."""
    try:
        pe = pefile.PE(path, fast_load=True)
    except (OSError, pefile.PEFormatError) as e:
        finding("%s: not a PE image (%s)" % (path, e))
        return None
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    return pe


def imports(pe):
    """{lower-case DLL name: [routine name, or ordinal number]}, delay-loaded ones included."""
    taken = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        routines = taken.setdefault(entry.dll.decode("ascii", "replace").lower(), [])
        routines += [i.name.decode("ascii", "replace") if i.name else i.ordinal for i in entry.imports]
    return taken


def exports(pe):
    """The names and ordinal numbers that the image exports."""
    given = set()
    for symbol in getattr(getattr(pe, "DIRECTORY_ENTRY_EXPORT", None), "symbols", []):
        given.add(symbol.ordinal)
        if symbol.name:
            given.add(symbol.name.decode("ascii", "replace"))
    return given


def check_each(args):
    for path in [p for top in args.paths for p in programs(top)]:
        pe = load(path)
        if pe is None:
            continue
        if args.machine:
            machine, magic = MACHINES[args.machine]
            if (pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Magic) != (machine, magic):
                finding("%s is not %s for %s" % (path, "PE32+" if args.machine == "amd64" else "PE32",
                                                 args.machine))
        if args.subsystem and pe.OPTIONAL_HEADER.Subsystem != SUBSYSTEMS[args.subsystem]:
            finding("%s is not a %s program (subsystem %d)" % (path, args.subsystem,
                                                              pe.OPTIONAL_HEADER.Subsystem))
        dlls = imports(pe)
        for dll in args.imports:
            if dll.lower() not in dlls:
                finding("%s does not import %s" % (path, dll))
        if args.system_only:
            for dll in sorted(d for d in dlls if not SYSTEM.fullmatch(d)):
                finding("%s imports %s, which is not Windows' own" % (path, dll))


def check_loadable(top):
    bin_dir = os.path.join(top, "bin")
    shipped = {f.lower(): os.path.join(bin_dir, f) for f in os.listdir(bin_dir)
               if f.lower().endswith(".dll")} if os.path.isdir(bin_dir) else {}
    given = {}
    for path in programs(top):
        name = os.path.relpath(path, top)
        pe = load(path)
        if pe is None:
            continue
        taken = imports(pe)
        if not taken:
            finding("%s: no import table read" % name)
        for dll, routines in sorted(taken.items()):
            if SYSTEM.fullmatch(dll):
                continue
            if dll not in shipped:
                finding("%s imports %s, which is neither Windows' nor in bin/" % (name, dll))
                continue
            if dll not in given:
                exporter = load(shipped[dll])
                given[dll] = exports(exporter) if exporter else set()
            for routine in routines:
                if routine not in given[dll]:
                    finding("%s takes %s from %s, which does not export it" % (name, routine, dll))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--machine", choices=sorted(MACHINES))
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS))
    parser.add_argument("--imports", type=lambda s: s.split(","), default=[])
    parser.add_argument("--system-only", action="store_true")
    parser.add_argument("--loadable", metavar="PRODUCT_DIR")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    if args.loadable:
        check_loadable(args.loadable)
    elif args.paths:
        check_each(args)
    else:
        parser.error("no program, DLL or folder given")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
