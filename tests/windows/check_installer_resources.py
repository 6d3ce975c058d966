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
to run elevated.  Shares the resource readers and the reporting of check_resources.py.
Prints one line per finding; exit status 1 if anything is wrong.
"""
import struct
import sys

from check_resources import expect, listing, manifest, problems, raw, version_nodes, version_strings

# The compatibility section's identifiers of Windows Vista, 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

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
    tables, strings, translation = version_strings(children)
    expect(tables == ["040904e4"], "one string table under the key 040904e4")
    for vkey, want in (("FileDescription", "Kovra %s Installation Program" % version),
                       ("FileVersion", version), ("ProductName", "Kovra"),
                       ("ProductVersion", version), ("OriginalFilename", "install.exe")):
        expect(strings.get(vkey) == want, '%s is "%s" (found %r)' % (vkey, want, strings.get(vkey)))
    for vkey in ("CompanyName", "LegalCopyright"):
        expect(bool(strings.get(vkey)), "%s names the maker" % vkey)
    expect(translation == (0x0409, 0x04E4), "translation 0x0409, 0x04E4 (found %r)" % (translation,))


def check_manifest(exe, entries, arch):
    doc = manifest(exe, entries)
    if doc is None:
        return
    v1 = {"a": "urn:schemas-microsoft-com:asm.v1"}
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
