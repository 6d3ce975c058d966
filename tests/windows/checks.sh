# checks.sh: the check helpers of the Windows stage's scripts (sourced).
# Each check prints "ok   DESC" or "FAIL DESC" and counts it; summary
# prints the closing count line and fails when a check failed.
# windows_titled and wait_window find the X windows that Wine shows.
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
# Ids of the viewable windows titled exactly $1.
windows_titled() {
  local id
  for id in $(xdotool search --name "^$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1")\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] &&
      xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && echo "$id"
  done
}
# Waits until a viewable window has title $1; Wine's first start of a
# program in a prefix can take long on a loaded machine.
wait_window() {
  local i
  for i in $(seq 240); do
    [ -n "$(windows_titled "$1")" ] && return 0
    sleep 0.5
  done
  return 1
}
