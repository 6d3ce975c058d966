#!/usr/bin/env bash
# tree_test.sh PRODUCT_DIR: the staged product tree agrees with its install
# list, and a copy of it that disagrees in any one way is caught.
set -u
check=$(dirname "$0")/check_tree.py
top=$1
pass=0; fail=0
expect() {  # expect STATUS DESCRIPTION DIR
  local out status
  out=$(python3 "$check" "$3" 2>&1); status=$?
  if [ "$status" -eq "$1" ]; then echo "ok   $2"; pass=$((pass+1))
  else echo "FAIL $2 (status $status)"; printf '%s\n' "$out" | sed 's/^/     /'; fail=$((fail+1)); fi
}
expect 0 "staged tree and install list agree" "$top"

# Names, modes and sizes of a tree, and its list: what a case must change.
snapshot() { (cd "$1" && find . -printf '%P %m %s\n' | sort && cat install.lst); }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
first_file=$(sed -n 's/^F "\([^"]*\)".*/\1/p' "$top/install.lst" | tr -d '\r' | grep -v '^bin/' | head -1)
# Each case: a description and the change made to a fresh copy ($c).
cases=(
  "an extra file in the tree|echo x >\"\$c/src/extra.txt\""
  "an extra directory in the tree|mkdir \"\$c/src/extra\""
  "a listed file missing|rm \"\$c/$first_file\""
  "a file listed twice|grep '^F' \"\$c/install.lst\" | head -1 >>\"\$c/install.lst\""
  "a launcher not executable|chmod a-x \"\$c\"/bin/kohelp*"
  "a content file executable|chmod u+x \"\$c/$first_file\""
  "a directory record dropped|sed -i '/^D \"src\\/help\\/doc\"/d' \"\$c/install.lst\""
  "a mode that is no octal number|sed -i '0,/^F \\(\"[^\"]*\"\\) \"644\"/s//F \\1 \"6x4\"/' \"\$c/install.lst\""
)
for entry in "${cases[@]}"; do
  desc=${entry%%|*}; change=${entry#*|}
  c=$tmp/copy; rm -rf "$c"; cp -a "$top" "$c"
  eval "$change"
  if [ "$(snapshot "$top")" = "$(snapshot "$c")" ]; then
    echo "FAIL $desc: the change did nothing"; fail=$((fail+1)); continue
  fi
  expect 1 "caught: $desc" "$c"
done
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
