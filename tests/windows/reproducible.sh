#!/usr/bin/env bash
# reproducible.sh dist|runtime ARCH: one source gives the same bytes.
#
#   dist     README's commands for the ARCH (i686 or x86_64) distribution,
#            run in two clones of the checked-out commit that lie at paths
#            of different lengths, one build after the other, give the same
#            B/dist and the same B/symbols, file for file.  Both take the
#            Tcl/Tk runtime from the cache, as the commands do.
#   runtime  scripts/tcltk-runtime.sh ARCH, run into an empty cache of its
#            own, gives the same files as the runtime in the usual cache
#            (built first if missing), but the package configuration
#            scripts (*Config.sh), which name the build folder and which
#            neither the product nor its build reads.
#
# Names every file that differs or lies on one side only; exit status 1
# then.  Outside a git checkout the two copies are made with tar (which
# keeps the files' times, as an unpacked source archive does).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
what=${1:-} arch=${2:-}
case $what:$arch in
  dist:i686 | dist:x86_64 | runtime:i686 | runtime:x86_64) ;;
  *) echo "usage: $0 dist|runtime i686|x86_64" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every file that differs between folders $1 and $2, or lies in only one,
# named relative to them; status 1 when there is one.
compare() {
  local out
  out=$(diff -rq --exclude='*Config.sh' "$1" "$2" 2>&1 |
    sed -e "s|^Files $1/\\(.*\\) and $2/.* differ\$|differs: \\1|" \
        -e "s|^Only in $1\\(/\\?\\)\\(.*\\): \\(.*\\)\$|only in the first: \\2\\1\\3|" \
        -e "s|^Only in $2\\(/\\?\\)\\(.*\\): \\(.*\\)\$|only in the second: \\2\\1\\3|")
  [ -z "$out" ] && return 0
  printf '%s\n' "$out"
  return 1
}

if [ "$what" = runtime ]; then
  cached=$("$top/scripts/tcltk-runtime.sh" "$arch") || exit 1
  fresh=$(XDG_CACHE_HOME=$tmp/cache "$top/scripts/tcltk-runtime.sh" "$arch") || exit 1
  compare "$cached" "$fresh"
  exit
fi

# A copy of the sources at $1: a clone of the checked-out commit.
copy_sources() {
  if git -C "$top" rev-parse --verify -q HEAD >/dev/null; then
    git clone -q --no-hardlinks "$top" "$1" && git -C "$1" checkout -q --detach "$(git -C "$top" rev-parse HEAD)"
  else
    mkdir -p "$1" && tar -C "$top" --exclude='./build*' -cf - . | tar -C "$1" -xf -
  fi
}
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "reproducible.sh: the clones build the commit $(git -C "$top" rev-parse --short HEAD), without the uncommitted changes" >&2
fi
first=$tmp/a/kovra
second=$tmp/second-copy/at/a/longer/path/kovra-4.3
for src in "$first" "$second"; do
  copy_sources "$src" || { echo "reproducible.sh: could not copy the sources to $src"; exit 1; }
  if ! (cd "$src" && cmake -S . -B B -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$arch.cmake &&
        cmake --build B --target dist -j"$jobs") >"$tmp/build.log" 2>&1; then
    echo "reproducible.sh: the build in $src failed:"; tail -n 30 "$tmp/build.log"; exit 1
  fi
done
status=0
compare "$first/B/dist" "$second/B/dist" | sed 's|^|dist: |' || status=1
compare "$first/B/symbols" "$second/B/symbols" | sed 's|^|symbols: |' || status=1
[ "$(find "$first/B/dist" -type f | wc -l)" -gt 3 ] || { echo "no distribution made"; status=1; }
exit $status
