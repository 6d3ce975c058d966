#!/usr/bin/env bash
# run_gui.sh LAUNCHER CASES SHOTS: runs a product script in the real
# launcher under a private Xvfb display and drives it with CASES.
#
# The launcher (kohelp or koedit) is copied into a fresh tree bin/, with a
# copy of the product's script folder in src/.  The script itself moves to
# <part>.product.tcl; in its place a wrapper loads the 8.4 command-set
# checker, the harness and the cases, then the product script.  CASES is
# also run by tclsh first with "fixtures WORK": it creates its files in
# WORK and prints the words the launcher is started with, one a line; a
# first line "limit KB" caps the size of the files the launcher writes
# (as a full disk would).  Screenshots go
# to SHOTS.  Exits 77 (skipped) only when KV_SKIP_GUI is set (to other
# than 0); a missing tool or an Xvfb that does not start fails the test.
set -euo pipefail
launcher=$1 cases=$2 shots=$3
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../product/src" && pwd)
if [ -n "${KV_SKIP_GUI:-}" ] && [ "$KV_SKIP_GUI" != 0 ]; then
  echo "KV_SKIP_GUI is set"; exit 77
fi
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is not installed (KV_SKIP_GUI=1 skips the GUI tests)"; exit 1; }
done
name=$(basename "$launcher")
part=${name#ko}
root=$(mktemp -d /tmp/kvgui.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/src" "$root/work" "$root/shots" "$root/test" "$shots"
chmod a+rwx "$root/shots"
# The launcher may run as another user, who need not see this tree: it
# gets copies of everything it reads.
cp "$here/tcl84_check.tcl" "$here/gui_harness.tcl" "$root/test/"
cp "$cases" "$root/test/cases.tcl"
# A display of our own, free of access control, so that the launcher
# reaches it as another user too.
# The server ends with this script, also when the script is killed.
deathsig=
command -v setpriv >/dev/null && deathsig="setpriv --pdeathsig TERM"
$deathsig Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$root/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$root"' EXIT
trap 'exit 1' TERM INT HUP
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
[ -s "$root/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$root/display")
cp "$launcher" "$root/bin/$name"
cp -r "$src/$part" "$root/src/$part"
# The help chapters as the Linux product stages them.
if [ -d "$root/src/$part/doc" ]; then
  cmake -DDOC_DIR="$root/src/$part/doc" -DPLATFORM=Linux -P "$src/../platform-docs.cmake"
fi
mv "$root/src/$part/$part.tcl" "$root/src/$part/$part.product.tcl"
cat > "$root/src/$part/$part.tcl" <<WRAP
source {$root/test/tcl84_check.tcl}
::tcl84::install [file join [file dirname [info script]] $part.product.tcl]
source {$root/test/gui_harness.tcl}
set ::kvtest::work {$root/work}
set ::kvtest::shots {$root/shots}
source {$root/test/cases.tcl}
# The cases start from the event loop: also from the one of a message box
# that the product shows while it starts.
::kvtest::start
source [file join [file dirname [info script]] $part.product.tcl]
WRAP
mapfile -t words < <(tclsh "$cases" fixtures "$root/work")
limit=unlimited
if [ ${#words[@]} -gt 0 ] && [[ "${words[0]}" =~ ^limit\ ([0-9]+)$ ]]; then
  limit=${BASH_REMATCH[1]}
  words=("${words[@]:1}")
fi
chmod a+rx "$root" "$root/work"
chmod -R a+rX "$root/bin" "$root/src" "$root/test"
# A sanitizer's suppression file, too.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^ :]+) ]] && [ -f "${BASH_REMATCH[1]}" ]; then
  cp "${BASH_REMATCH[1]}" "$root/test/lsan.supp"
  chmod a+r "$root/test/lsan.supp"
  LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$root/test/lsan.supp}
fi
# As root every file is readable: the launcher runs as an ordinary user,
# so that the fixtures' modes mean what they say.
run=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$root/work"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
status=0
# The user's language decides the OEM code page (850 for German).
# Past the size limit a write fails (the signal that would end the
# program instead is ignored).
(trap '' XFSZ; ulimit -f "$limit"
 LANG=de_DE.UTF-8 LC_ALL= LC_CTYPE= exec timeout 300 "${run[@]}" "$root/bin/$name" "${words[@]}") \
  >"$root/out" 2>&1 || status=$?
cat "$root/out"
cp "$root"/shots/*.png "$shots"/ 2>/dev/null || true
# The harness's last word counts (a script's exit status may be lost in
# the handlers that run while the program ends).
if [ $status = 0 ] && tail -1 "$root/out" | grep -qx '0 failed checks'; then exit 0; fi
echo "run_gui.sh: $name ended with status $status"
exit 1
