#!/usr/bin/env bash
# check_stripped.sh ARCH BUILD: what a Windows build ships carries no debug
# data, and the debug data stays beside the build.  BUILD is a Release
# build; every program and DLL of its distribution (dist/install.exe and
# those of the product tree) has neither debug sections nor a symbol
# table, and names in its .gnu_debuglink a file that lies in
# BUILD/symbols.  The shipped install.exe, kohelp.exe and koedit.exe hold
# the same code as the programs built (bin/, launcher/), and their debug
# files hold the debug data.  Prints each fault; exit status 1 when there
# is one.
set -u
arch=$1 build=$2
od=$arch-w64-mingw32-objdump oc=$arch-w64-mingw32-objcopy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bad=0
fault() { echo "check_stripped: $*"; bad=1; }

grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" || fault "$build is not a Release build"

# Section $2 of PE $1, as bytes, into file $3.
section() { rm -f "$3"; "$oc" --dump-section "$2=$3" "$1" "$tmp/copy" 2>/dev/null && [ -s "$3" ]; }

seen=0
while IFS= read -r -d '' pe; do
  seen=$((seen + 1))
  name=${pe#$build/}
  "$od" -h "$pe" | grep -q ' \.debug_' && fault "$name has debug sections"
  "$od" -t "$pe" | grep -qx 'no symbols' || fault "$name has a symbol table"
  if section "$pe" .gnu_debuglink "$tmp/link"; then
    link=$(tr '\0' '\n' <"$tmp/link" | head -1)
    [ "$link" = "$(basename "$pe").debug" ] || fault "$name links to '$link'"
    [ -s "$build/symbols/$link" ] || fault "$name's debug file symbols/$link is missing"
  else
    fault "$name has no .gnu_debuglink"
  fi
done < <(find "$build/dist/install.exe" "$build/product" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$seen" -ge 4 ] || fault "only $seen programs and DLLs found under $build"

for pair in dist/install.exe:bin/install.exe product/bin/kohelp.exe:launcher/kohelp.exe \
    product/bin/koedit.exe:launcher/koedit.exe; do
  shipped=${pair%%:*} built=${pair#*:}
  section "$build/$shipped" .text "$tmp/a" && section "$build/$built" .text "$tmp/b" && cmp -s "$tmp/a" "$tmp/b" ||
    fault "$shipped does not hold the code of $built"
  "$od" -h "$build/symbols/${shipped##*/}.debug" 2>/dev/null | grep -q ' \.debug_info ' ||
    fault "symbols/${shipped##*/}.debug holds no debug data"
done
exit $bad
