# probe.tcl: put in the help viewer's place by scripts/windows.sh, so that
# the installed kohelp.exe starts it.  Writes what reached the script and
# what the launcher's commands answer to probe.out beside it, one
# "key value" line each (a command's value: its status, a blank, its result), then shows a toplevel made after GuiInit for the
# icon check and waits to be ended.
set out [open [file join [file dirname [info script]] probe.out.part] w]
fconfigure $out -encoding utf-8 -translation lf
proc put {key value} {puts $::out "$key $value"}

put script $argv0
put argc $argc
foreach word $argv {put arg <$word>}
put exe [info nameofexecutable]
put tcl_library [info library]
put tk_library $tk_library
put env_tcl [expr {[info exists env(TCL_LIBRARY)] ? $env(TCL_LIBRARY) : ""}]
put env_tk [expr {[info exists env(TK_LIBRARY)] ? $env(TK_LIBRARY) : ""}]
put oemcp "[catch GuiGetOEMCP r] $r"
put oemcp_extra "[catch {GuiGetOEMCP x} r] $r"
put nomain "[catch GuiInit r] $r"

wm withdraw .
toplevel .tMain
wm title .tMain "Probe before GuiInit"
label .tMain.l -text "Made before GuiInit"
pack .tMain.l -padx 40 -pady 20
put guiinit "[catch GuiInit r] $r"
toplevel .tAfter
wm title .tAfter "Probe after GuiInit"
label .tAfter.l -text "Made after GuiInit"
pack .tAfter.l -padx 40 -pady 20
update
close $out
file rename -force [file join [file dirname [info script]] probe.out.part] \
    [file join [file dirname [info script]] probe.out]
# The test reads the windows' properties, then ends the program.
after 120000 exit
