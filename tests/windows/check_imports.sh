#!/usr/bin/env bash
# check_imports.sh OBJDUMP PRODUCT_DIR: every program and DLL of a Windows
# product tree loads on a clean PC.  Each DLL that one of them imports is
# a DLL of Windows itself (the list below: what every Windows since XP
# has in its system folder) or ships in the product's bin/, the folder of
# the programs, where the loader looks first; and every routine taken from
# a shipped DLL is one that this DLL exports.  Prints each import that
# fails; exit status 1 when there is one, or when the tree has no PE.
set -u
od=$1 top=$2
system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|imm32|netapi32|userenv|ws2_32|msvcrt|version|winmm|shlwapi|api-ms-win-.*)\.dll$'
shipped=$(find "$top/bin" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')
# The routines that PE $1 imports from DLL $2 (lower-case name), by name.
imported_from() {
  "$od" -p "$1" | awk -v dll="$2" '
    /^[[:space:]]*DLL Name:/ { t = (tolower($3) == dll); next }
    t && /^[[:space:]]*vma:/ { next }
    t && NF == 0 { t = 0 }
    t && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }'
}
# The names that DLL $1 exports.
exported_by() {
  "$od" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
    t && NF == 0 { t = 0 } t { print $NF }'
}
bad=0 seen=0
while IFS= read -r -d '' pe; do
  seen=$((seen+1))
  imports=$("$od" -p "$pe" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  if [ -z "$imports" ]; then
    echo "check_imports: ${pe#$top/}: no import table read"; bad=1; continue
  fi
  for dll in $imports; do
    if [[ $dll =~ $system ]]; then continue; fi
    if ! grep -qxF "$dll" <<<"$shipped"; then
      echo "check_imports: ${pe#$top/} imports $dll, which is neither Windows' nor in bin/"
      bad=1; continue
    fi
    file=$(find "$top/bin" -maxdepth 1 -iname "$dll" | head -1)
    exports=$(exported_by "$file")
    for name in $(imported_from "$pe" "$dll"); do
      if ! grep -qxF "$name" <<<"$exports"; then
        echo "check_imports: ${pe#$top/} takes $name from $dll, which does not export it"
        bad=1
      fi
    done
  done
done < <(find "$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$seen" -gt 0 ] || { echo "check_imports: no program or DLL under $top"; bad=1; }
exit $bad
