# checks.sh: the check helpers of the Windows stage's scripts (sourced).
# Each check prints "ok   DESC" or "FAIL DESC" and counts it; summary
# prints the closing count line and fails when a check failed.
pass=0; fail=0
check() { if "$@" >/dev/null 2>&1; then echo "ok   $desc"; pass=$((pass+1)); else echo "FAIL $desc"; fail=$((fail+1)); fi; }
# As check, and shows what the command printed when it fails.
check_shown() {
  local out
  if out=$("$@" 2>&1); then echo "ok   $desc"; pass=$((pass+1))
  else echo "FAIL $desc"; printf '%s\n' "$out" | grep -vE '^(ok|PASS) ' | sed 's/^/     /'; fail=$((fail+1)); fi
}
summary() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ]
}
