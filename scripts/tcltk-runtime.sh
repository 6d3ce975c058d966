#!/usr/bin/env bash
# Builds the Tcl/Tk 8.6 runtime of the Windows launchers from Debian's
# source packages tcl8.6 and tk8.6 with the mingw-w64 cross compilers, and
# prints the folder that holds it.
#
#   scripts/tcltk-runtime.sh i686|x86_64
#
# The result is cached outside every build tree, under
# ${XDG_CACHE_HOME:-~/.cache}/kovra/tcltk/<tcl version>_<tk version>-<arch>,
# so later builds and CI runs on the machine reuse it.  The folder is built
# elsewhere and renamed into place when complete: an interrupted build
# never leaves a half cache.  It holds what `make install` of both packages
# gives (bin/ with tcl86.dll and tk86.dll, lib/ with the script libraries,
# the import libraries and the package configuration, include/ with the
# headers) and BUILD-INFO, the versions and the compiler.
#
# Tcl's Windows build links zlib1.dll, which comes prebuilt in the source
# tarball, when it makes a DLL.  Here Tcl's own Makefile compiles its
# bundled zlib into tcl86.dll instead, as it does for a static build, so
# nothing prebuilt is shipped and no zlib1.dll is needed.
set -euo pipefail
arch=${1:-}
case $arch in
  i686) triple=i686-w64-mingw32; bits=() ;;
  x86_64) triple=x86_64-w64-mingw32; bits=(--enable-64bit) ;;
  *) echo "usage: $0 i686|x86_64" >&2; exit 2 ;;
esac
command -v "$triple-gcc" >/dev/null || { echo "tcltk-runtime: $triple-gcc not found (package mingw-w64)" >&2; exit 1; }

# The newest version that the source lists offer, as apt-get source takes it.
newest_source() {
  local v best=
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] || { echo "tcltk-runtime: no source package $1 (is the deb-src entry of scripts/deps.sh there?)" >&2; return 1; }
  echo "$best"
}
tcl_version=$(newest_source tcl8.6)
tk_version=$(newest_source tk8.6)

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/kovra/tcltk
out=$cache_root/${tcl_version}_${tk_version}-$arch
if [ -f "$out/BUILD-INFO" ]; then
  echo "$out"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.build-$arch-XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
root=$work/root
fail() {
  echo "tcltk-runtime: $1 failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  cp "$log" "$cache_root/last-failure-$arch.log" 2>/dev/null || true
  exit 1
}
echo "tcltk-runtime: building Tcl $tcl_version and Tk $tk_version for $triple (a few minutes)" >&2
start=$(date +%s)

cd "$work"
# As root, apt's download sandbox user cannot write here; the files come
# from the archive signed as usual either way.
apt-get source -qq -o APT::Sandbox::User=root "tcl8.6=$tcl_version" "tk8.6=$tk_version" >>"$log" 2>&1 ||
  fail "apt-get source"
tcl_src=$(find "$work" -maxdepth 1 -type d -name 'tcl8.6-*' | head -1)
tk_src=$(find "$work" -maxdepth 1 -type d -name 'tk8.6-*' | head -1)
[ -n "$tcl_src" ] && [ -n "$tk_src" ] || fail "unpacking the sources"

jobs=2
cd "$tcl_src/win"
./configure --host="$triple" --prefix="$root" "${bits[@]}" --enable-threads >>"$log" 2>&1 ||
  fail "Tcl configure"
# zlib compiled into tcl86.dll by Tcl's own rules instead of the prebuilt DLL.
sed -i \
  -e 's|^\(SHARED_LIBRARIES[[:space:]]*=.*\)[[:space:]]\${ZLIB_DLL_FILE}|\1|' \
  -e "s|^\\(LIBS[[:space:]]*=.*\\)\\\$(shell \\\$(CYGPATH) '[^']*')|\\1|" \
  -e 's|^\(TCL_OBJS[[:space:]]*=.*\)\$(TOMMATH_OBJS)|\1${ZLIB_OBJS} $(TOMMATH_OBJS)|' \
  Makefile
grep -q '^TCL_OBJS.*ZLIB_OBJS' Makefile && ! grep -qE '^(LIBS|SHARED_LIBRARIES).*(zdll|libz|ZLIB_DLL)' Makefile ||
  fail "adjusting Tcl's Makefile to compile zlib in"
make -j"$jobs" >>"$log" 2>&1 || fail "Tcl build"
make install >>"$log" 2>&1 || fail "Tcl install"

cd "$tk_src/win"
./configure --host="$triple" --prefix="$root" "${bits[@]}" --enable-threads \
  --with-tcl="$tcl_src/win" >>"$log" 2>&1 || fail "Tk configure"
make -j"$jobs" >>"$log" 2>&1 || fail "Tk build"
make install >>"$log" 2>&1 || fail "Tk install"

[ -f "$root/bin/tcl86.dll" ] && [ -f "$root/bin/tk86.dll" ] || fail "finding tcl86.dll and tk86.dll"
[ ! -e "$root/bin/zlib1.dll" ] || fail "building without zlib1.dll"
{
  echo "tcl8.6 $tcl_version"
  echo "tk8.6 $tk_version"
  echo "host $triple"
  echo "compiler $("$triple-gcc" --version | head -1)"
  echo "seconds $(( $(date +%s) - start ))"
} >"$root/BUILD-INFO"

# Into place in one rename; another build that finished first wins.
if mv -T "$root" "$out" 2>/dev/null; then :; else [ -f "$out/BUILD-INFO" ] || fail "moving the result into $out"; fi
echo "tcltk-runtime: done in $(( $(date +%s) - start )) s" >&2
echo "$out"
