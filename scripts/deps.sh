#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the kit
# needs, and makes the source packages of Tcl/Tk reachable (a deb-src entry
# beside the machine's own deb entries), from which the Windows builds make
# their Tcl/Tk runtime.  The i386 architecture is added beside the machine's
# own, for the 32-bit Linux build of the kit (its -dev packages install
# beside the amd64 ones) and for wine32, which runs the i686 Windows product.
# Idempotent, and quick when everything is there.
set -euo pipefail
packages=(
  cmake g++ make clang libclang-rt-14-dev valgrind
  libgtest-dev libgmock-dev libbenchmark-dev
  tcl8.6 tk8.6 tcl8.6-dev tk8.6-dev libx11-dev
  xvfb xauth x11-utils xdotool imagemagick
  libdeflate-tools 7zip
  mingw-w64 wine wine64 wine32:i386 icoutils python3 python3-pefile
  dpkg-dev git
  g++-i686-linux-gnu
  libgtest-dev:i386 libgmock-dev:i386 tcl8.6-dev:i386 tk8.6-dev:i386 libx11-dev:i386
)
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
added_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  added_arch=1
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The deb-src entry: the same archives, suites and components as the deb
# entries, in a file of our own so the machine's files stay as they were.
# Debian 12 keeps its entries in deb822 form (debian.sources); older
# machines in one-line form (sources.list).  Both are read.
src_list=/etc/apt/sources.list.d/kovra-src.sources
apt_entries() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && cat "$f"
  done
  return 0
}
have_src() { apt_entries | grep -qE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])'; }
added_src=0
if ! have_src; then
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # Each stanza whose Types has deb and that is not switched off.
      awk 'BEGIN { RS=""; FS="\n" }
        { types=0; off=0; out="";
          for (i = 1; i <= NF; i++) {
            line = $i
            if (line ~ /^#/) continue
            if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) types=1; line = "Types: deb-src" }
            if (line ~ /^Enabled:[ \t]*no/) off=1
            out = out line "\n"
          }
          if (types && !off) printf "%s\n", out }' "$f"
    done
    # One-line entries become deb822 stanzas (options in [...] are dropped).
    apt_entries |
      sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?//p' |
      while read -r uri suite comps; do
        if [ -n "$comps" ]; then
          printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$comps"
        fi
      done
  ) || true
  if [ -n "$entries" ]; then
    printf '# Source packages for the Kovra kit'"'"'s Tcl/Tk runtime (scripts/deps.sh).\n%s\n' "$entries" |
      $SUDO tee "$src_list.tmp" >/dev/null
    $SUDO mv "$src_list.tmp" "$src_list"
    added_src=1
  else
    echo "deps: no deb entry to derive a deb-src entry from" >&2
  fi
fi

# The lists are fetched only when something is missing: a package, or the
# source index that a new deb-src entry needs.
if [ ${#missing[@]} -gt 0 ] || [ "$added_src" -eq 1 ] || [ "$added_arch" -eq 1 ] ||
   ! apt-cache showsrc tcl8.6 2>/dev/null | grep -q '^Package: tcl8.6'; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
