#!/usr/bin/env bash
# Builds the Tcl/Tk 8.6 runtime of the Windows launchers from Debian's
# source packages tcl8.6 and tk8.6 with the mingw-w64 cross compilers, and
# prints the folder that holds it.
#
#   scripts/tcltk-runtime.sh i686|x86_64
#
# The source versions are pinned below: a release is built from exactly
# these, and the build stops with a clear message when the archive no
# longer offers them.  The result is cached outside every build tree, under
# ${XDG_CACHE_HOME:-~/.cache}/kovra/tcltk/<tcl version>_<tk version>-<arch>-r<recipe>,
# so later builds and CI runs on the machine reuse it.  The folder is built
# elsewhere and renamed into place when complete: an interrupted build
# never leaves a half cache.  It holds what `make install` of both packages
# gives (bin/ with tcl86.dll and tk86.dll, lib/ with the script libraries,
# the import libraries and the package configuration, include/ with the
# headers), symbols/ and BUILD-INFO, the versions and the compilers.
#
# The same source packages give the same bytes on any machine, at any path
# and time: the programs and DLLs are installed without symbol table and
# debug data, which go to symbols/<file>.debug (each stripped file names
# its own in a .gnu_debuglink); their PE time stamp is the date of the
# package's last Debian changelog entry (SOURCE_DATE_EPOCH, as Debian's
# own builds take it); the installation prefix compiled into tcl86.dll
# (tcl::pkgconfig) is the fixed /kovra-tcltk; and the build folder's name
# is mapped away from the compilers' file names.
#
# Tcl's Windows build links zlib1.dll, which comes prebuilt in the source
# tarball, when it makes a DLL.  Here Tcl's own Makefile compiles its
# bundled zlib into tcl86.dll instead, as it does for a static build, so
# nothing prebuilt is shipped and no zlib1.dll is needed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=${1:-}
case $arch in
  i686) triple=i686-w64-mingw32; bits=() ;;
  x86_64) triple=x86_64-w64-mingw32; bits=(--enable-64bit) ;;
  *) echo "usage: $0 i686|x86_64" >&2; exit 2 ;;
esac
command -v "$triple-gcc" >/dev/null || { echo "tcltk-runtime: $triple-gcc not found (package mingw-w64)" >&2; exit 1; }

# The Debian source versions that the runtime is built from.  A new version
# is a deliberate change: record it here, and the cache folder's name follows.
tcl_version=8.6.13+dfsg-2
tk_version=8.6.13-2
# The build recipe's revision: raised whenever this script changes what it
# makes, so that no cache of an earlier recipe is taken.
recipe=3

# The pinned version $2 of source package $1 is on offer, or the build
# stops and says what to do.
check_source() {
  local offered
  offered=$(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ' | sed 's/ $//')
  if [ -z "$offered" ]; then
    echo "tcltk-runtime: no source package $1 (is the deb-src entry of scripts/deps.sh there? run apt-get update)" >&2
    return 1
  fi
  if ! grep -qxF -- "$2" <<<"$(tr ' ' '\n' <<<"$offered")"; then
    cat >&2 <<MSG
tcltk-runtime: the package archive no longer offers $1 $2, the version that
  scripts/tcltk-runtime.sh records for this release; it offers: $offered
  To rebuild this release exactly, add a source list that still has $2
  (for example snapshot.debian.org) and run apt-get update.  To move the
  product to another version, record it in scripts/tcltk-runtime.sh (the
  distribution's DLLs will then differ) and test the product again.
MSG
    return 1
  fi
}

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/kovra/tcltk
out=$cache_root/${tcl_version}_${tk_version}-$arch-r$recipe
if [ -f "$out/BUILD-INFO" ]; then
  echo "$out"
  exit 0
fi

check_source tcl8.6 "$tcl_version"
check_source tk8.6 "$tk_version"
mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.build-$arch-XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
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
# A fixed prefix: Tcl compiles it into tcl86.dll.  make install puts the
# files under $stage, and $root is the prefix there.
prefix=/kovra-tcltk
stage=$work/stage
root=$stage$prefix
# Every compiler call names files under the build folder; they read as /build.
map="-ffile-prefix-map=$work=/build"
# The date of the newest entry of the Debian changelog in folder $1.
changelog_date() { (cd "$1" && dpkg-parsechangelog -STimestamp); }
# Programs and DLLs installed since the last call lose their symbol table
# and debug data, which go to $root/symbols/<name>.debug, linked from the
# stripped file.  objcopy writes the PE time stamp from SOURCE_DATE_EPOCH.
split_debug() {
  local pe debug
  mkdir -p "$root/symbols"
  while IFS= read -r -d '' pe; do
    debug=$root/symbols/$(basename "$pe").debug
    [ -e "$debug" ] && continue
    "$triple-objcopy" --only-keep-debug "$pe" "$debug" &&
      "$triple-objcopy" --strip-all --add-gnu-debuglink="$debug" "$pe" || return 1
  done < <(find "$root" -path "$root/symbols" -prune -o -type f \( -name '*.dll' -o -name '*.exe' \) -print0 | sort -z)
}

cd "$tcl_src/win"
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(changelog_date "$tcl_src") || fail "reading Tcl's changelog date"
./configure --host="$triple" --prefix="$prefix" "${bits[@]}" --enable-threads >>"$log" 2>&1 ||
  fail "Tcl configure"
# zlib compiled into tcl86.dll by Tcl's own rules instead of the prebuilt DLL.
sed -i \
  -e 's|^\(SHARED_LIBRARIES[[:space:]]*=.*\)[[:space:]]\${ZLIB_DLL_FILE}|\1|' \
  -e "s|^\\(LIBS[[:space:]]*=.*\\)\\\$(shell \\\$(CYGPATH) '[^']*')|\\1|" \
  -e 's|^\(TCL_OBJS[[:space:]]*=.*\)\$(TOMMATH_OBJS)|\1${ZLIB_OBJS} $(TOMMATH_OBJS)|' \
  -e "s|^CFLAGS_OPTIMIZE[[:space:]]*=.*|& $map|" \
  Makefile
grep -q '^TCL_OBJS.*ZLIB_OBJS' Makefile && ! grep -qE '^(LIBS|SHARED_LIBRARIES).*(zdll|libz|ZLIB_DLL)' Makefile ||
  fail "adjusting Tcl's Makefile to compile zlib in"
grep -q "^CFLAGS_OPTIMIZE.*$map" Makefile || fail "adjusting Tcl's Makefile to map the build folder"
make -j"$jobs" >>"$log" 2>&1 || fail "Tcl build"
make install INSTALL_ROOT="$stage" >>"$log" 2>&1 || fail "Tcl install"
split_debug >>"$log" 2>&1 || fail "splitting Tcl's debug data"

cd "$tk_src/win"
SOURCE_DATE_EPOCH=$(changelog_date "$tk_src") || fail "reading Tk's changelog date"
./configure --host="$triple" --prefix="$prefix" "${bits[@]}" --enable-threads \
  --with-tcl="$tcl_src/win" >>"$log" 2>&1 || fail "Tk configure"
sed -i -e "s|^CFLAGS_OPTIMIZE[[:space:]]*=.*|& $map|" Makefile
grep -q "^CFLAGS_OPTIMIZE.*$map" Makefile || fail "adjusting Tk's Makefile to map the build folder"
make -j"$jobs" >>"$log" 2>&1 || fail "Tk build"
make install INSTALL_ROOT="$stage" >>"$log" 2>&1 || fail "Tk install"
split_debug >>"$log" 2>&1 || fail "splitting Tk's debug data"

[ -f "$root/bin/tcl86.dll" ] && [ -f "$root/bin/tk86.dll" ] || fail "finding tcl86.dll and tk86.dll"
# Tk's shell is neither shipped nor used, and the only file that would
# differ between two builds: the linker orders its import table by the path
# of each import library, and its libtcl86.a lies in the build folder.
rm -f "$root/bin/wish86.exe" "$root/symbols/wish86.exe.debug"
[ ! -e "$root/bin/zlib1.dll" ] || fail "building without zlib1.dll"
# No file of the result names the build folder, but the package
# configuration scripts (*Config.sh), which only a build against the
# sources reads and which the product does not ship.
! grep -rlF --exclude='*Config.sh' "$work" "$root" >>"$log" 2>&1 || fail "keeping the build folder's name out of the result"
{
  echo "tcl8.6 $tcl_version"
  echo "tk8.6 $tk_version"
  echo "recipe $recipe"
  echo "host $triple"
  "$here/toolchain-info.sh" compiler="$triple-gcc" binutils="$triple-ld" \
    crt="/usr/$triple/lib/libmsvcrt.a"
} >"$root/BUILD-INFO"

# Into place in one rename; another build that finished first wins.
if mv -T "$root" "$out" 2>/dev/null; then :; else [ -f "$out/BUILD-INFO" ] || fail "moving the result into $out"; fi
echo "tcltk-runtime: done in $(( $(date +%s) - start )) s" >&2
echo "$out"
