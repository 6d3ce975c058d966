#!/usr/bin/env bash
# wine_product.sh BUILD ARCH [win32|win64]: the Windows distribution of BUILD (its dist/
# and product/, made by the dist target) for ARCH (i686 or x86_64)
# installed and run under Wine, as a user would, on the X display in
# DISPLAY (scripts/windows.sh starts one with xvfb-run).  In a fresh
# prefix: install.exe installs into C:\Kovra4.3; a damaged distribution
# fails; mkdist.exe and install.exe make the same tree, and mkdist.exe the
# same bytes as the host's mkdist; then, from the installed tree with no
# Tcl/Tk variable in the environment, kohelp.exe shows the help viewer,
# koedit.exe opens each file named on its command line in a window of its
# own, and a probe script in the help viewer's place reports its arguments
# and the answers of GuiGetOEMCP and GuiInit, and shows a window whose icon
# is compared with the program's MAIN_ICON; last, the test programs of
# the launcher's utilities and of the refusals (BUILD/bin/*.exe) when
# built.  Screenshots are kept in BUILD/wine-shots (BUILD/wine-shots-wow64
# for the i686 product in a 64-bit prefix).
#
# The i686 product runs in a 32-bit prefix (WINEARCH=win32) unless the
# third argument asks for a 64-bit one: a 32-bit Windows, the system the
# product is made for, with nothing of a 64-bit system in reach.  In a
# 64-bit prefix it runs as on a 64-bit Windows (WoW64).  The x86_64
# product needs a 64-bit prefix.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
build=$(cd "$1" && pwd)
shots=$build/wine-shots
case ${2:-}:${3:-} in
  i686: | i686:win32) export WINEARCH=win32; wine=/usr/lib/wine/wine ;;
  i686:win64) export WINEARCH=win64; wine=/usr/lib/wine/wine64; shots=$build/wine-shots-wow64 ;;
  x86_64: | x86_64:win64) export WINEARCH=win64; wine=/usr/lib/wine/wine64 ;;
  *) echo "usage: $0 BUILD i686 [win32|win64] | BUILD x86_64 [win64]" >&2; exit 2 ;;
esac
wineserver=/usr/lib/wine/wineserver
rm -rf "$shots"; mkdir -p "$shots"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all
# The launchers are to find Tcl and Tk by themselves.
unset TCL_LIBRARY TK_LIBRARY TCLLIBPATH
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
drive=$WINEPREFIX/drive_c
dest=$drive/Kovra4.3

# Every file that the tree's install list names, and the list, lie
# unchanged in the destination $1.
same_as_tree() {
  local names f
  names=$(sed -n 's/^F "\([^"]*\)".*/\1/p' "$build/product/install.lst") || return 1
  [ -n "$names" ] && cmp "$build/product/install.lst" "$1/install.lst" || return 1
  for f in $names; do cmp "$build/product/$f" "$1/$f" || return 1; done
}
install_from() { (cd "$1" && printf '\ny\n\n' | "$wine" install.exe); }

desc="the dist target left install.exe, install.lst.gz and a .gz for every listed file"
check_shown bash -c "test -f '$build/dist/install.exe' && test -f '$build/dist/install.lst.gz' &&
  for f in \$(sed -n 's/^F \"\\([^\"]*\\)\".*/\\1/p' '$build/product/install.lst'); do
    test -f '$build/dist/'\$f.gz || { echo missing \$f.gz; exit 1; }; done"
desc="install.exe installs the distribution into C:\\Kovra4.3"
check install_from "$build/dist"
desc="installed files match the product tree"
check same_as_tree "$dest"

# A damaged member: the engine's message and a failing status.
cp -r "$build/dist" "$tmp/bad"
gz=$tmp/bad/src/help/doc/intro.txt.gz
size=$(stat -c %s "$gz")
printf '\377\377\377\377' | dd of="$gz" bs=1 seek=$((size - 8)) conv=notrunc 2>/dev/null
rm -rf "$dest"
(cd "$tmp/bad" && printf '\ny\n\n' | "$wine" install.exe >"$tmp/bad.out" 2>"$tmp/bad.err"); status=$?
desc="corrupt .gz fails the install (status $status)"
check test "$status" -ne 0
desc="corrupt .gz gives the engine's message"
check grep -q 'invalid compressed data--crc error' "$tmp/bad.err" "$tmp/bad.out"

# mkdist.exe then install.exe, both under Wine.
rm -rf "$dest"
cp "$build/dist/install.exe" "$build/bin/mkdist.exe" "$drive/"
cp -r "$build/product" "$drive/prod"
desc="mkdist.exe packages the tree under Wine"
check bash -c "cd '$drive' && '$wine' mkdist.exe --installer 'C:\\install.exe' 'C:\\prod' 'C:\\wdist'"
# The same files as the dist target's (less the build's records), byte for byte.
same_dist() {
  diff <(cd "$build/dist" && find . -type f ! -name BUILD-INFO ! -name SHA256SUMS | sort) \
       <(cd "$drive/wdist" 2>/dev/null && find . -type f | sort) | head -n 20
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  (cd "$build/dist" && find . -type f ! -name BUILD-INFO ! -name SHA256SUMS -print0 |
     xargs -0 -I{} cmp {} "$drive/wdist/{}")
}
desc="mkdist.exe's distribution holds the host mkdist's files, byte for byte"
check_shown same_dist
desc="install.exe installs mkdist.exe's distribution"
check install_from "$drive/wdist"
desc="round trip files match the product tree"
check same_as_tree "$dest"

# ---- The installed programs, started as a user would -----------------

# Starts an installed program with arguments, from a folder outside the
# installation; its process id goes into started[] and $last.
start() {
  (cd "$tmp" && exec "$wine" "$@" >>"$tmp/programs.log" 2>&1) &
  last=$!
  started+=("$last")
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }
# The screenshot of window $1 into $2 shows more than a blank area.
# Wine maps a window before Tk has painted it (it shows what lay there
# before), so the picture counts once two shots a second apart agree.
screenshot() {
  local i
  import -window "$1" "$2" 2>/dev/null || return 1
  for i in $(seq 20); do
    sleep 1
    import -window "$1" "$2.next.png" 2>/dev/null || return 1
    if [ "$(compare -metric AE "$2" "$2.next.png" null: 2>&1)" = 0 ]; then
      rm -f "$2.next.png"
      [ "$(identify -format %k "$2")" -ge 4 ]
      return
    fi
    mv "$2.next.png" "$2"
  done
  return 1
}

title="Introduction to Kovra - Kovra Help"
start 'C:\Kovra4.3\bin\kohelp.exe'
help_pid=$last
desc="kohelp.exe shows the window \"$title\""
check wait_window "$title"
desc="the help viewer's window has content (screenshot $shots/kohelp.png)"
check screenshot "$(windows_titled "$title" | head -1)" "$shots/kohelp.png"
stop "$help_pid"

mkdir -p "$drive/docs"
printf 'alpha one\r\n' >"$drive/docs/one.txt"
printf 'beta two\r\n' >"$drive/docs/two.txt"
start 'C:\Kovra4.3\bin\koedit.exe' 'C:\docs\one.txt' 'C:\docs\two.txt'
edit_pid=$last
desc="koedit.exe opens both files named on its command line"
check bash -c "$(declare -f windows_titled wait_window); wait_window 'one.txt - Kovra Editor' && wait_window 'two.txt - Kovra Editor'"
desc="one window for each file, and no other editor window"
check test "$(windows_titled 'one.txt - Kovra Editor' | wc -l)$(windows_titled 'two.txt - Kovra Editor' | wc -l)$(windows_titled 'Untitled - Kovra Editor' | wc -l)" = 110
one=$(windows_titled 'one.txt - Kovra Editor' | head -1)
desc="one.txt's window has content (screenshot $shots/koedit-one.png)"
check screenshot "$one" "$shots/koedit-one.png"
stop "$edit_pid"

# Typed into the editor's window and saved with Ctrl+S: the text lands in
# the file before its old content, and the file keeps its CR LF.  (One
# window: with no window manager, Wine keeps the keyboard on the window it
# made last.)
start 'C:\Kovra4.3\bin\koedit.exe' 'C:\docs\one.txt'
edit_pid=$last
typed() {
  wait_window 'one.txt - Kovra Editor' || return 1
  xdotool windowfocus --sync "$(windows_titled 'one.txt - Kovra Editor' | head -1)" && sleep 1 &&
    xdotool type --delay 50 'new ' && wait_window '*one.txt - Kovra Editor' && xdotool key ctrl+s || return 1
  local i
  for i in $(seq 40); do
    cmp -s <(printf 'new alpha one\r\n') "$drive/docs/one.txt" && return 0
    sleep 0.5
  done
  od -c "$drive/docs/one.txt"; return 1
}
desc="keys typed in koedit and Ctrl+S save the file"
check_shown typed
stop "$edit_pid"

# The probe in the help viewer's place.
cp "$here/probe.tcl" "$dest/src/help/help.tcl"
start 'C:\Kovra4.3\bin\kohelp.exe' 'first topic' x ''
probe_pid=$last
out=$dest/src/help/probe.out
for i in $(seq 240); do [ -f "$out" ] && break; sleep 0.5; done
value() { sed -n "s/^$1 //p" "$out"; }
oemcp=$("$wine" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v OEMCP 2>/dev/null |
  tr -d '\r' | awk '$1 == "OEMCP" {print $3}')
desc="the probe ran and reported"
check test -s "$out"
probe_case() {  # probe_case KEY EXPECTED [DESCRIPTION]
  desc="probe: ${3:-$1 is $2}"
  check_shown bash -c "got=\$(sed -n 's/^$1 //p' '$out'); [ \"\$got\" = '$2' ] || { echo \"got: \$got\"; exit 1; }"
}
probe_case script "C:/Kovra4.3/bin/../src/help/help.tcl" "the script path is built from the executable's"
probe_case argc 3 "three arguments reach the script"
desc="probe: the arguments, a blank inside one and an empty one, arrive in order"
check test "$(value arg | tr '\n' '|')" = "<first topic>|<x>|<>|"
probe_case exe "C:/Kovra4.3/bin/kohelp.exe" "Tcl knows the executable's full name"
probe_case tcl_library "C:/Kovra4.3/lib/tcl8.6" "Tcl's script library found beside bin/"
probe_case tk_library "C:/Kovra4.3/lib/tk8.6" "Tk's script library found beside bin/"
probe_case env_tcl "" "no TCL_LIBRARY in the environment"
desc="probe: GuiGetOEMCP answers the system's OEM code page ($oemcp)"
check test -n "$oemcp" -a "$(value oemcp)" = "0 $oemcp"
probe_case oemcp_extra "1 syntax: GuiGetOEMCP" "GuiGetOEMCP with an argument fails with its syntax"
desc="probe: GuiInit without .tMain fails with \"error: id toplevel window\""
check bash -c "sed -n 's/^nomain //p' '$out' | grep -q '^1 .*error: id toplevel window\$'"
desc="probe: GuiInit succeeds"
check bash -c "sed -n 's/^guiinit //p' '$out' | grep -q '^0 '"

# The icon: Wine hands a window class's icon to X11 in _NET_WM_ICON when
# it makes a window; a toplevel made after GuiInit carries MAIN_ICON, one
# made before keeps Tk's default (Wine does not refresh it), which also
# shows that the comparison tells two pictures apart.
wrestool -x -t14 -n MAIN_ICON "$dest/bin/kohelp.exe" >"$tmp/kohelp.ico" 2>/dev/null
after=$(windows_titled "Probe after GuiInit" | head -1)
before=$(windows_titled "Probe before GuiInit" | head -1)
desc="a toplevel made after GuiInit carries kohelp.exe's MAIN_ICON"
check_shown python3 "$here/check_icon.py" "$tmp/kohelp.ico" "${after:-none}"
desc="the toplevel made before GuiInit keeps another icon (Tk's)"
check_shown bash -c "python3 '$here/check_icon.py' '$tmp/kohelp.ico' '${before:-none}'; [ \$? -eq 1 ]"
import -window "${after:-root}" "$shots/probe-after.png" 2>/dev/null
stop "$probe_pid"

# The test program of the launcher's utilities, against Tcl doubles.
if [ -f "$build/bin/extent_wine_test.exe" ]; then
  desc="utilities under Wine: threads, events, notifier, pipes, cmd2argv, start-up, commands"
  check_shown timeout 600 "$wine" "$build/bin/extent_wine_test.exe"
fi
# The Windows side of the engine's and installer's refusals: the same file
# by volume and file index, a folder as destination, FileCopy's characters.
if [ -f "$build/bin/wine_safety.exe" ]; then
  mkdir -p "$drive/safety"
  desc="refusals under Wine: same file, folder destination, FileCopy's special characters"
  check_shown timeout 300 "$wine" "$build/bin/wine_safety.exe" 'C:\safety'
fi
summary
