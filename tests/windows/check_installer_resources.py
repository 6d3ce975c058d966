#!/usr/bin/env python3
"""check_installer_resources.py: inspects install.exe's Windows resources with wrestool.

    check_installer_resources.py EXE VERSION ARCH

Checks the version block (file and product version VERSION, e.g. 4.3, as
numbers and texts, key 040904e4, the file description, product name and
original file name, the maker's keys, translation 0x0409 / 0x04E4), and
the manifest (resource 1, standalone UTF-8 XML, identity for ARCH, a
requested execution level of asInvoker without UI access, and the
supported Windows versions from Vista to 11), which together keep Windows
from guessing by the name "install" that the program is a setup program
to run elevated.  Shares the resource readers of check_resources.py.
Prints one line per finding; exit status 1 if anything is wrong.
"""
import struct
import sys
import xml.etree.ElementTree as ET

from check_resources import listing, raw, version_nodes

# The compatibility section's identifiers of Windows Vista, 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

problems = []


def expect(ok, what):
    print(("ok   " if ok else "BAD  ") + what)
    if not ok:
        problems.append(what)


def check_version(exe, entries, version):
    major, minor = (int(part) for part in version.split("."))
    versions = [e for e in entries if e.get("type") == "16"]
    expect(len(versions) == 1 and versions[0].get("language") == "1033", "one version block, language 1033")
    if not versions:
        return
    key, fixed, _, children = version_nodes(raw(exe, "16", versions[0]["name"]))[0]
    expect(key == "VS_VERSION_INFO", "the block is VS_VERSION_INFO")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed, 0)
    packed = (major << 16) | minor
    expect(sig == 0xFEEF04BD and (fms, fls) == (packed, 0) and (pms, pls) == (packed, 0),
           "file and product version %s.0.0" % version)
    strings, tables, translation = {}, [], None
    for ckey, _, _, grand in children:
        if ckey == "StringFileInfo":
            for tkey, _, _, values in grand:
                tables.append(tkey)
                for vkey, value, text, _ in values:
                    strings[vkey] = value.decode("utf-16-le").rstrip("\0") if text else value
        elif ckey == "VarFileInfo":
            for vkey, value, _, _ in grand:
                if vkey == "Translation":
                    translation = struct.unpack_from("<HH", value, 0)
    expect(tables == ["040904e4"], "one string table under the key 040904e4")
    for vkey, want in (("FileDescription", "Kovra %s Installation Program" % version),
                       ("FileVersion", version), ("ProductName", "Kovra"),
                       ("ProductVersion", version), ("OriginalFilename", "install.exe")):
        expect(strings.get(vkey) == want, '%s is "%s" (found %r)' % (vkey, want, strings.get(vkey)))
    for vkey in ("CompanyName", "LegalCopyright"):
        expect(bool(strings.get(vkey)), "%s names the maker" % vkey)
    expect(translation == (0x0409, 0x04E4), "translation 0x0409, 0x04E4 (found %r)" % (translation,))


def check_manifest(exe, entries, arch):
    manifests = [e for e in entries if e.get("type") == "24"]
    expect(len(manifests) == 1 and manifests[0].get("name") == "1", "the manifest is resource 1")
    if not manifests:
        return
    text = raw(exe, "24", "1")
    expect(text.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'),
           "the manifest is standalone UTF-8 XML")
    v1 = {"a": "urn:schemas-microsoft-com:asm.v1"}
    doc = ET.fromstring(text)
    ident = doc.find("a:assemblyIdentity", v1)
    expect(ident is not None and ident.get("type") == "win32" and bool(ident.get("name"))
           and ident.get("processorArchitecture") == arch, "the assembly identity: win32, " + arch)
    levels = doc.findall("{urn:schemas-microsoft-com:asm.v3}trustInfo/{urn:schemas-microsoft-com:asm.v3}security/"
                         "{urn:schemas-microsoft-com:asm.v3}requestedPrivileges/"
                         "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    expect(len(levels) == 1 and levels[0].get("level") == "asInvoker" and levels[0].get("uiAccess") == "false",
           "one requested execution level: asInvoker, no UI access")
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    found = {e.get("Id") for e in doc.findall(compat + "compatibility/" + compat + "application/"
                                              + compat + "supportedOS")}
    expect(found == SUPPORTED_OS, "supported: Windows Vista, 7, 8, 8.1, 10 and 11 (found %d ids)" % len(found))


def main():
    exe, version, arch = sys.argv[1:4]
    entries = listing(exe)
    expect(not [e for e in entries if e.get("type") in ("3", "14")], "no icon (a console program)")
    check_version(exe, entries, version)
    check_manifest(exe, entries, arch)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
