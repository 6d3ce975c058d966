#!/usr/bin/env bash
# Names the exact tools of a build, for a release's records: one line per
# tool, its own version text and, on Debian, the package that holds it with
# the package's version.
#
#   scripts/toolchain-info.sh LABEL=PROGRAM|FILE ...
#
# A PROGRAM (found on PATH, or a path) is asked for `--version`; a FILE
# that is not a program (a library of the C runtime, say) gives only its
# package.  Example output line:
#   compiler i686-w64-mingw32-g++ (GCC) 12-win32 [g++-mingw-w64-i686-win32 12.2.0-14+25.2]
set -u
# The Debian package and version holding file $1, or nothing off Debian.
package_of() {
  local pkg
  command -v dpkg-query >/dev/null || return 0
  pkg=$(dpkg-query -S "$1" 2>/dev/null | head -1 | cut -d: -f1) || return 0
  [ -n "$pkg" ] && echo "[$pkg $(dpkg-query -W -f '${Version}' "$pkg" 2>/dev/null)]"
}
for arg in "$@"; do
  label=${arg%%=*} what=${arg#*=}
  path=$(command -v "$what" 2>/dev/null || true)
  if [ -n "$path" ] && [ -x "$path" ] && [ ! -d "$path" ]; then
    version=$("$path" --version 2>/dev/null | head -1)
    echo "$label ${version:-unknown version} $(package_of "$(readlink -f "$path")")"
  elif [ -e "$what" ]; then
    echo "$label $(package_of "$(readlink -f "$what")")"
  else
    echo "$label not found: $what"
  fi
done
