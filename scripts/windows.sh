#!/usr/bin/env bash
# Windows stage: the i686 and x86_64 cross builds with their Tcl/Tk runtime
# (scripts/tcltk-runtime.sh, cached), each build's distribution (the dist
# target: the product tree in build-win-<arch>/product, the distribution in
# build-win-<arch>/dist, the debug data in build-win-<arch>/symbols);
# static checks of both products (format, subsystem, imports, resources,
# no debug data shipped); the same bytes from two builds of the commit
# (tests/windows/reproducible.sh); and under Wine on an Xvfb display each
# distribution installed and run (tests/windows/wine_product.sh), the i686
# one in a 32-bit prefix and again in a 64-bit one, with the test programs
# of the launcher's utilities and of the refusals.  Prints the time of each
# part.
#
# KOVRA_RUNTIME_REBUILD=1 also builds the i686 Tcl/Tk runtime again into
# an empty cache and compares it with the cached one (about 4 minutes).
set -uo pipefail
cd "$(dirname "$0")/.."
. tests/windows/checks.sh
jobs=${JOBS:-$(nproc)}
stage_start=$(date +%s) part_start=$stage_start
times=()
# Ends the timed part $1: its seconds go into the closing table.
part_done() {
  local now; now=$(date +%s)
  times+=("$(printf '%5d s  %s' $((now - part_start)) "$1")")
  part_start=$now
}

w32=build-win-i686 w64=build-win-x86_64
for arch in i686:$w32 x86_64:$w64; do
  a=${arch%%:*}; d=${arch#*:}
  # Configuring builds the Tcl/Tk runtime, or takes it from the cache.
  start=$(date +%s)
  desc="$a configured, with the Tcl/Tk runtime"
  check_shown cmake -S . -B "$d" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$a.cmake -DKOVRA_TESTS=ON
  echo "     ($a configuration and Tcl/Tk runtime: $(( $(date +%s) - start )) s)"
  desc="$a build of install.exe and mkdist.exe"
  check_shown cmake --build "$d" --target kv_install mkdist -j"$jobs"
  desc="$a build of kohelp.exe and koedit.exe"
  check_shown cmake --build "$d" --target kohelp koedit -j"$jobs"
  desc="$a build of the Wine test programs"
  check_shown cmake --build "$d" --target extent_wine_test wine_safety -j"$jobs"
  desc="$a distribution made by the dist target"
  check_shown cmake --build "$d" --target dist
  desc="$a product tree and its install list agree"
  check_shown python3 tests/staging/check_tree.py "$d/product"
  runtime=$(scripts/tcltk-runtime.sh "$a" 2>/dev/null)
  desc="$a product tree carries the runtime's tcl86.dll and tk86.dll"
  check bash -c "cmp '$runtime/bin/tcl86.dll' $d/product/bin/tcl86.dll && cmp '$runtime/bin/tk86.dll' $d/product/bin/tk86.dll"
  desc="$a shipped programs are the built ones without debug data"
  check_shown bash tests/windows/check_stripped.sh "$a" "$d"
  if [ -d "$d/dist" ]; then
    echo "     ($a distribution: $(find "$d/dist" -type f | wc -l) files, $(du -sb "$d/dist" | cut -f1) bytes;" \
      "product tree: $(find "$d/product" -type f | wc -l) files, $(du -sb "$d/product" | cut -f1) bytes)"
    echo "     ($a shipped sizes: $(cd "$d" && for f in dist/install.exe product/bin/*.exe product/bin/*.dll; do
      printf '%s %s, ' "${f##*/}" "$(stat -c %s "$f")"; done | sed 's/, $//'))"
  fi
  desc="$a BUILD-INFO names the Tcl/Tk sources and the compilers"
  check_shown bash -c "grep -x 'tcl8.6 [^ ]* (Debian source package)' $d/dist/BUILD-INFO &&
    grep -x 'tk8.6 [^ ]* (Debian source package)' $d/dist/BUILD-INFO &&
    grep '^compiler .*(GCC)' $d/dist/BUILD-INFO && grep '^runtime-compiler .*(GCC)' $d/dist/BUILD-INFO"
  desc="$a SHA256SUMS lists every file of the distribution, with the right sums"
  check_shown bash -c "cd $d/dist && sha256sum --quiet -c SHA256SUMS &&
    diff <(find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort) <(sed 's/^[0-9a-f]*  //' SHA256SUMS | sort)"
  desc="$a install list names neither BUILD-INFO nor SHA256SUMS"
  check bash -c "! grep -E 'BUILD-INFO|SHA256SUMS' $d/product/install.lst"
  part_done "$a: configuration (and runtime), build, distribution, its checks"
done

pe=tests/windows/check_pe.py
desc="i686 install.exe is PE32 for Intel 386"
check $pe --machine i386 $w32/dist/install.exe
desc="i686 install.exe is a console program"
check $pe --subsystem console $w32/dist/install.exe
desc="i686 install.exe imports only system DLLs"
check $pe --system-only $w32/dist/install.exe
desc="every program and DLL of the i686 product is PE32 for Intel 386"
check_shown $pe --machine i386 $w32/product
desc="every DLL that the i686 product imports is Windows' own or ships in bin/, with the routines taken"
check_shown $pe --loadable $w32/product
# The same check on a copy of the product without tk86.dll must object.
desc="the import check objects to a product that lacks tk86.dll"
check bash -c "t=\$(mktemp -d) && cp -r $w32/product \$t/p && rm \$t/p/bin/tk86.dll &&
  out=\$($pe --loadable \$t/p); rm -rf \$t; grep -q 'kohelp.exe imports tk86.dll' <<<\"\$out\""
desc="the same for the x86_64 product"
check_shown $pe --loadable $w64/product

for exe in kohelp:"Help for Kovra":"KoHelp 1.2" koedit:"File Editor for Kovra":"KoEdit 1.2"; do
  IFS=: read -r name description version <<<"$exe"
  f=$w32/product/bin/$name.exe
  desc="i686 $name.exe is a GUI program"
  check $pe --subsystem gui $f
  desc="i686 $name.exe imports tcl86.dll and tk86.dll, under their own names"
  check $pe --imports tcl86.dll,tk86.dll $f
  desc="i686 $name.exe resources: MAIN_ICON, version block, manifest"
  check_shown python3 tests/windows/check_resources.py "$f" "$description" "$version" "$name.exe" X86
  desc="x86_64 $name.exe resources name amd64 in the manifest"
  check_shown python3 tests/windows/check_resources.py "$w64/product/bin/$name.exe" "$description" "$version" "$name.exe" amd64
done
desc="kohelp and koedit carry different icons"
check bash -c "! cmp -s <(wrestool -x --raw --type=3 $w32/product/bin/kohelp.exe) <(wrestool -x --raw --type=3 $w32/product/bin/koedit.exe)"
desc="i686 install.exe resources: version block, manifest with its execution level and Windows versions"
check_shown python3 tests/windows/check_installer_resources.py "$w32/dist/install.exe" 4.3 X86
desc="x86_64 install.exe resources name amd64 in the manifest"
check_shown python3 tests/windows/check_installer_resources.py "$w64/dist/install.exe" 4.3 amd64
part_done "static checks of both products"

# The same bytes from two builds at other paths and times.
for a in i686 x86_64; do
  desc="$a: README's commands in two clones at different paths give the same dist/ and symbols/"
  check_shown bash tests/windows/reproducible.sh dist "$a"
  part_done "$a: two more builds, compared"
done
# A recorded Tcl version that the archive lacks stops the runtime's build
# with a message that says what to do (a copy of the script, another version).
desc="the runtime script names a recorded source version that the archive no longer offers"
check_shown bash -c "t=\$(mktemp -d) && sed 's/^tcl_version=.*/tcl_version=8.6.0+kovra-0/' scripts/tcltk-runtime.sh >\$t/r.sh &&
  out=\$(XDG_CACHE_HOME=\$t bash \$t/r.sh i686 2>&1); status=\$?; rm -rf \$t; echo \"\$out\";
  [ \$status -ne 0 ] && grep -q 'no longer offers tcl8.6 8.6.0+kovra-0' <<<\"\$out\" && grep -q snapshot.debian.org <<<\"\$out\""
if [ "${KOVRA_RUNTIME_REBUILD:-0}" = 1 ]; then
  desc="i686 Tcl/Tk runtime built again into an empty cache gives the same files"
  check_shown bash tests/windows/reproducible.sh runtime i686
  part_done "i686 runtime built again, compared"
fi

# Under Wine, on a display of its own.  wine_run LABEL SCRIPT ARGS...: the
# Wine script's checks, each line marked with LABEL when one is given.
wine_run() {
  local label=$1 out status; shift
  if [ ! -x /usr/lib/wine/wine ] || [ ! -x /usr/lib/wine/wine64 ] || ! command -v xvfb-run >/dev/null; then
    echo "FAIL Wine (/usr/lib/wine/wine and wine64) or xvfb-run missing: scripts/deps.sh installs them"
    fail=$((fail+1)); return
  fi
  out=$(timeout 1200 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@" 2>&1)
  status=$?
  printf '%s\n' "$out" | grep -v ' passed, .* failed$' | sed "s/^\(ok  \|FAIL\) /\1 ${label:+$label: }/"
  pass=$((pass + $(grep -c '^ok ' <<<"$out")))
  fail=$((fail + $(grep -c '^FAIL ' <<<"$out")))
  if [ "$status" -ne 0 ] && ! grep -q '^FAIL ' <<<"$out"; then
    echo "FAIL the run of $1 ($label) ended with status $status"; fail=$((fail+1))
  fi
}
# The deliverable first, in a 32-bit prefix, then as on a 64-bit Windows
# (WoW64), then the x86_64 product; last the user's side of the i686 one.
wine_run "i686 under Wine" tests/windows/wine_product.sh $w32 i686 win32
part_done "i686 under Wine"
wine_run "i686 under WoW64" tests/windows/wine_product.sh $w32 i686 win64
part_done "i686 under WoW64"
wine_run "x86_64 under Wine" tests/windows/wine_product.sh $w64 x86_64 win64
part_done "x86_64 under Wine"
wine_run "" tests/windows/wine_user.sh $w32
part_done "i686: the user's side under Wine (wine_user.sh)"

echo "     Times of the windows stage:"
printf '     %s\n' "${times[@]}"
printf '     %5d s  in all\n' $(( $(date +%s) - stage_start ))
summary
