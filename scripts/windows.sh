#!/usr/bin/env bash
# Windows stage: the i686 and x86_64 cross builds with their Tcl/Tk runtime
# (scripts/tcltk-runtime.sh, cached), each build's distribution (the dist
# target: the product tree in build-win-<arch>/product, the distribution in
# build-win-<arch>/dist), static checks of the i686 product (format,
# subsystem, imports, the launchers' resources; this kernel runs no 32-bit
# program), and under Wine on an Xvfb display the x86_64 distribution
# installed and run (tests/windows/wine_product.sh) and the test program
# of the launcher's utilities.
set -uo pipefail
cd "$(dirname "$0")/.."
. tests/windows/checks.sh
jobs=${JOBS:-$(nproc)}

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
  if [ "$a" = x86_64 ]; then
    desc="x86_64 build of the Wine test programs"
    check_shown cmake --build "$d" --target extent_wine_test wine_safety -j"$jobs"
  fi
  desc="$a distribution made by the dist target"
  check_shown cmake --build "$d" --target dist
  desc="$a product tree and its install list agree"
  check_shown python3 tests/staging/check_tree.py "$d/product"
  runtime=$(scripts/tcltk-runtime.sh "$a" 2>/dev/null)
  desc="$a product tree carries the built launchers and the runtime's tcl86.dll and tk86.dll"
  check bash -c "cmp $d/launcher/kohelp.exe $d/product/bin/kohelp.exe && cmp $d/launcher/koedit.exe $d/product/bin/koedit.exe &&
    cmp '$runtime/bin/tcl86.dll' $d/product/bin/tcl86.dll && cmp '$runtime/bin/tk86.dll' $d/product/bin/tk86.dll"
  if [ -d "$d/dist" ]; then
    echo "     ($a distribution: $(find "$d/dist" -type f | wc -l) files, $(du -sb "$d/dist" | cut -f1) bytes;" \
      "product tree: $(find "$d/product" -type f | wc -l) files, $(du -sb "$d/product" | cut -f1) bytes)"
  fi
done

pe=tests/windows/check_pe.py
desc="i686 install.exe is PE32 for Intel 386"
check $pe --machine i386 $w32/bin/install.exe
desc="i686 install.exe is a console program"
check $pe --subsystem console $w32/bin/install.exe
desc="i686 install.exe imports only system DLLs"
check $pe --system-only $w32/bin/install.exe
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
  f=$w32/launcher/$name.exe
  desc="i686 $name.exe is a GUI program"
  check $pe --subsystem gui $f
  desc="i686 $name.exe imports tcl86.dll and tk86.dll, under their own names"
  check $pe --imports tcl86.dll,tk86.dll $f
  desc="i686 $name.exe resources: MAIN_ICON, version block, manifest"
  check_shown python3 tests/windows/check_resources.py "$f" "$description" "$version" "$name.exe" X86
  desc="x86_64 $name.exe resources name amd64 in the manifest"
  check_shown python3 tests/windows/check_resources.py "$w64/launcher/$name.exe" "$description" "$version" "$name.exe" amd64
done
desc="kohelp and koedit carry different icons"
check bash -c "! cmp -s <(wrestool -x --raw --type=3 $w32/launcher/kohelp.exe) <(wrestool -x --raw --type=3 $w32/launcher/koedit.exe)"

# Under Wine, on a display of its own.
if [ -x /usr/lib/wine/wine64 ] && command -v xvfb-run >/dev/null; then
  out=$(timeout 1200 xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/windows/wine_product.sh $w64 2>&1)
  status=$?
  out+=$'\n'$(timeout 1200 xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/windows/wine_user.sh $w32 2>&1) || status=$?
  printf '%s\n' "$out" | grep -v ' passed, .* failed$'
  pass=$((pass + $(grep -c '^ok ' <<<"$out")))
  fail=$((fail + $(grep -c '^FAIL ' <<<"$out")))
  if [ "$status" -ne 0 ] && ! grep -q '^FAIL ' <<<"$out"; then
    echo "FAIL the Wine stage ended with status $status"; fail=$((fail+1))
  fi
else
  echo "FAIL Wine (/usr/lib/wine/wine64) or xvfb-run missing: scripts/deps.sh installs them"; fail=$((fail+1))
fi
summary
