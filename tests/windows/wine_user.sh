#!/usr/bin/env bash
# wine_user.sh BUILD: the Windows user's side of the i686 distribution of
# BUILD (its dist/, made by the dist target) under 32-bit Wine, on the X
# display in DISPLAY (scripts/windows.sh starts one with xvfb-run).  In a
# fresh 32-bit prefix: a refusal of the installer stays in the console
# until a key of its own; answers lose their trailing blanks and closing
# backslash; the first windows of kohelp.exe and koedit.exe carry their
# program's MAIN_ICON from the start; the editor shows Windows names and
# the Encoding menu's words, reads a Notepad (ANSI) file as written, and a
# failed save names the file saved.  Screenshots are kept in
# BUILD/wine-user-shots.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
build=$(cd "$1" && pwd)
shots=$build/wine-user-shots
rm -rf "$shots"; mkdir -p "$shots"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix WINEARCH=win32 WINEDEBUG=-all LANG=en_US.UTF-8
unset TCL_LIBRARY TK_LIBRARY TCLLIBPATH
started=()
cleanup() {
  local pid
  exec 3>&- 2>/dev/null
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
wine wineboot -i >/dev/null 2>&1
drive=$WINEPREFIX/drive_c
dest=$drive/Kovra4.3

desc="the prefix is a 32-bit one (no Program Files (x86))"
check test -d "$drive/windows/system32" -a ! -d "$drive/Program Files (x86)"
desc="install.exe installs the i686 distribution into C:\\Kovra4.3"
check bash -c "cd '$build/dist' && printf '\ny\n\n' | wine install.exe"

# ---- The installer's console ------------------------------------------

# A refusal waits for a key of its own: the answers "n" and Enter come
# through a pipe that stays open, as a console would; the installer must
# have written its refusal and still wait; one more Enter ends it with
# status 1.  Then the same answers with the input closed end at once.
mkfifo "$tmp/keys"
(cd "$build/dist" && wine install.exe <"$tmp/keys" >"$tmp/refuse.out" 2>"$tmp/refuse.err"; echo $? >"$tmp/refuse.status") &
refuse_pid=$!
started+=("$refuse_pid")
exec 3>"$tmp/keys"
printf 'C:\\KovNo\nn\n' >&3
waits() {
  local i
  for i in $(seq 120); do
    grep -q 'sorry\.\.\. (CR)$' "$tmp/refuse.err" && break
    sleep 0.5
  done
  grep -q 'fatal error: You must provide a directory!' "$tmp/refuse.err" || { cat "$tmp/refuse.err"; return 1; }
  # Written, and still waiting a while later.
  sleep 3
  [ ! -e "$tmp/refuse.status" ] || { echo "ended with status $(cat "$tmp/refuse.status") before a key"; return 1; }
}
desc="after \"n\" at the create question, the refusal is shown and waits for a key"
check_shown waits
printf '\n' >&3
ends() {
  local i
  for i in $(seq 60); do [ -s "$tmp/refuse.status" ] && break; sleep 0.5; done
  [ "$(cat "$tmp/refuse.status" 2>/dev/null)" = 1 ] || { echo "status: $(cat "$tmp/refuse.status" 2>/dev/null)"; return 1; }
}
desc="Enter then ends the refused run with status 1"
check_shown ends
exec 3>&-
desc="with the input at its end, a refusal ends at once with status 1"
check_shown bash -c "cd '$build/dist' && printf 'C:\\\\KovNo\nno\n' | timeout 60 wine install.exe >/dev/null 2>&1; s=\$?; [ \$s = 1 ] || { echo status \$s; exit 1; }"
desc="the refused folder was not made"
check test ! -e "$drive/KovNo"

# Trailing blanks and one closing backslash are left out of an answer.
answer_case() {  # answer_case ANSWER FOLDER
  local out
  out=$(cd "$build/dist" && printf '%s\ny\n\n' "$1" | timeout 120 wine install.exe 2>&1) || { printf '%s\n' "$out" | tail -5; return 1; }
  grep -qF "start the program \"C:\\$2\\bin\\kohelp\"" <<<"$out" || { printf '%s\n' "$out" | tail -8; return 1; }
  [ -f "$drive/$2/bin/kohelp.exe" ] && [ -f "$drive/$2/install.lst" ]
}
desc="the answer \"C:\\KovS \" installs into C:\\KovS"
check_shown answer_case 'C:\KovS ' KovS
desc="the answer \"C:\\KovT\\\" installs into C:\\KovT and names C:\\KovT\\bin\\kohelp"
check_shown answer_case 'C:\KovT\' KovT
rm -rf "$drive/KovS" "$drive/KovT"

# ---- The installed programs ---------------------------------------------

start() {
  (cd "$tmp" && exec wine "$@" >>"$tmp/programs.log" 2>&1) &
  last=$!
  started+=("$last")
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }
for prog in kohelp koedit; do
  wrestool -x -t14 -n MAIN_ICON "$dest/bin/$prog.exe" >"$tmp/$prog.ico" 2>/dev/null
done

# The first window's icon: Wine exports a window class's icon when it
# makes the window, so the first window shows MAIN_ICON only if the
# script set it before making that window.
title="Introduction to Kovra - Kovra Help"
start 'C:\Kovra4.3\bin\kohelp.exe'
help_pid=$last
wait_window "$title"
id=$(windows_titled "$title" | head -1)
desc="kohelp.exe's first window carries its MAIN_ICON"
check_shown python3 "$here/check_icon.py" "$tmp/kohelp.ico" "${id:-none}"
import -window "${id:-root}" "$shots/kohelp.png" 2>/dev/null
desc="the Windows product's help does not speak of Linux"
check_shown bash -c "! grep -n 'Linux' '$dest'/src/help/doc/*.txt"
desc="the Windows product's help keeps no platform marks"
check_shown bash -c "! grep -nE '^\[(windows|linux)\]' '$dest'/src/help/doc/*.txt"
stop "$help_pid"

# The editor, with a probe around its script that writes down what it
# shows: the status line of each window, and the text of every message box
# (a native one under Windows, which X cannot read).
mv "$dest/src/edit/edit.tcl" "$dest/src/edit/edit.product.tcl"
cat >"$dest/src/edit/edit.tcl" <<'PROBE'
set kvLog [open [file join [file dirname [info script]] shown.log] w]
fconfigure $kvLog -encoding utf-8 -translation lf -buffering line
rename tk_messageBox kvMessageBox
proc tk_messageBox {args} {
    array set o $args
    puts $::kvLog "message $o(-message)"
    return [eval kvMessageBox $args]
}
proc kvReport {} {
    foreach w [lsort [winfo children .]] {
        if {[winfo exists $w.status]} {
            set text [string map [list \n {\n}] [$w.text get 1.0 end-1c]]
            puts $::kvLog "status [wm title $w]|[$w.status cget -text]|$text"
        }
    }
    puts $::kvLog done
}
source [file join [file dirname [info script]] edit.product.tcl]
after 2000 kvReport
PROBE
mkdir -p "$drive/docs"
printf 'alpha one\r\n' >"$drive/docs/one.txt"
printf 'caf\351 \200\r\n' >"$drive/docs/notepad.txt"
start 'C:\Kovra4.3\bin\koedit.exe' 'C:\docs\one.txt' 'C:\docs\notepad.txt' 'C:\nodir\new.txt'
edit_pid=$last
log=$dest/src/edit/shown.log
wait_window 'one.txt - Kovra Editor'
for i in $(seq 60); do grep -q '^done' "$log" 2>/dev/null && break; sleep 0.5; done
id=$(windows_titled 'one.txt - Kovra Editor' | head -1)
desc="koedit.exe's first window, from the command line, carries its MAIN_ICON"
check_shown python3 "$here/check_icon.py" "$tmp/koedit.ico" "${id:-none}"
import -window "${id:-root}" "$shots/koedit-one.png" 2>/dev/null
shown_case() {  # shown_case TITLE EXPECTED-LINE
  grep -qxF "status $1 - Kovra Editor|$2" "$log" || { grep '^status' "$log"; return 1; }
}
desc="the status line shows C:\\docs\\one.txt with a backslash"
check_shown shown_case one.txt 'UTF-8, CR LF   C:\docs\one.txt|alpha one\n'
desc="a Notepad file opens in the ANSI code page, named as the Encoding menu names it"
check_shown shown_case notepad.txt 'Windows code page 1252 (ANSI), CR LF   C:\docs\notepad.txt|café €\n'
desc="a new file's window names C:\\nodir\\new.txt"
check_shown shown_case new.txt 'New file: C:\nodir\new.txt|'

# A save into a folder that does not exist: typed and saved with Ctrl+S,
# as a user does; the message names the file, not the temporary one.
id=$(windows_titled 'new.txt - Kovra Editor' | head -1)
saved() {
  [ -n "$id" ] || return 1
  xdotool windowfocus --sync "$id" && sleep 1 && xdotool type --delay 50 'text' &&
    wait_window '*new.txt - Kovra Editor' && xdotool key ctrl+s || return 1
  local i
  for i in $(seq 40); do grep -q '^message Cannot write' "$log" && break; sleep 0.5; done
  wait_window 'Kovra Editor' &&
    import -window "$(windows_titled 'Kovra Editor' | head -1)" "$shots/koedit-failed-save.png" 2>/dev/null
  xdotool key Return
  grep -A1 '^message Cannot write' "$log"
  grep -qxF 'message Cannot write C:\nodir\new.txt:' "$log" && ! grep -q '\.tmp' "$log"
}
desc="a failed save names C:\\nodir\\new.txt and no temporary file"
check_shown saved
stop "$edit_pid"
summary
