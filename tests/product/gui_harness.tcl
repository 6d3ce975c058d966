# gui_harness.tcl: drives a product script inside the real launcher, as a
# person would: X key events through xdotool to the focused window, file
# effects checked on disk, screenshots of the screen.  Sourced by the
# wrapper that run_gui.sh writes before the product script; the cases
# file declares cases with ::kvtest::case, which run one after the other
# in a coroutine once the product has built its windows.  Every result is
# printed; the program exits with the number of failed checks.  Errors in
# the product's event handlers fail the run too.

namespace eval ::kvtest {
    variable cases {}
    variable failures 0
    variable current ""
    variable shots ""
    variable work ""
}

proc ::kvtest::case {name body} {
    variable cases
    lappend cases $name $body
}

proc ::kvtest::fail {msg} {
    variable failures
    variable current
    incr failures
    puts "FAIL $current: $msg"
    flush stdout
}

proc ::kvtest::check {cond msg} {
    if {![uplevel 1 [list expr $cond]]} {fail $msg}
}

proc ::kvtest::equal {got want msg} {
    if {$got ne $want} {
        fail "$msg: got [Show $got], want [Show $want]"
    }
}

# Bytes made readable: control characters and bytes >= 0x7F as \xNN.
proc ::kvtest::Show {s} {
    set out ""
    foreach c [split $s ""] {
        scan $c %c n
        if {$n < 32 || $n >= 127} {append out [format "\\x%02x" $n]} else {append out $c}
    }
    return "\"$out\""
}

proc ::kvtest::wait {ms} {
    after $ms [list [info coroutine]]
    yield
}

# Waits until script is true, at most ms; false if it never was.
proc ::kvtest::until {script {ms 8000}} {
    for {set t 0} {$t < $ms} {incr t 50} {
        if {[uplevel 1 [list expr $script]]} {return 1}
        wait 50
    }
    return [uplevel 1 [list expr $script]]
}

# Gives window w the keyboard, as clicking into it would.
proc ::kvtest::focusOn {w} {
    raise [winfo toplevel $w]
    focus -force $w
    update
    wait 100
}

# Presses keys (xdotool key names) on whatever window has the focus.
proc ::kvtest::key {args} {
    exec xdotool key --delay 40 {*}$args
    wait 250
}

proc ::kvtest::type {text} {
    # From a file in UTF-8, whatever the system encoding that exec uses.
    set f [file join $::kvtest::work .kvtest-type]
    set ch [open $f w]
    fconfigure $ch -encoding utf-8
    puts -nonewline $ch $text
    close $ch
    exec env LC_ALL=C.UTF-8 xdotool type --delay 30 --file $f
    file delete $f
    wait 250
}

# Pastes text with Ctrl+V, as from another program: characters that the
# keyboard map lacks (the euro sign) reach Tk reliably only this way.
proc ::kvtest::paste {text} {
    clipboard clear
    clipboard append -- $text
    key ctrl+v
}

proc ::kvtest::click {w} {
    set x [expr {[winfo rootx $w] + [winfo width $w] / 2}]
    set y [expr {[winfo rooty $w] + [winfo height $w] / 2}]
    exec xdotool mousemove $x $y click 1
    wait 300
}

proc ::kvtest::shot {name} {
    variable shots
    if {$shots eq ""} return
    update
    wait 200
    exec import -window root [file join $shots $name.png]
}

proc ::kvtest::readFile {path} {
    set ch [open $path r]
    fconfigure $ch -translation binary
    set data [read $ch]
    close $ch
    return $data
}

proc ::kvtest::writeFile {path data} {
    set ch [open $path w]
    fconfigure $ch -translation binary
    puts -nonewline $ch $data
    close $ch
}

# The toplevels whose title matches pattern.
proc ::kvtest::windows {pattern} {
    set found {}
    foreach w [winfo children .] {
        if {[winfo toplevel $w] eq $w && [winfo ismapped $w] && [string match $pattern [wm title $w]]} {
            lappend found $w
        }
    }
    return $found
}

# The open dialog of Tk (file dialog or message box), or "".  Tk names
# it after its parent window: PARENT.__tk_filedialog, PARENT.__tk__messagebox.
proc ::kvtest::dialog {} {
    set todo [winfo children .]
    while {[llength $todo]} {
        set w [lindex $todo 0]
        set todo [concat [lrange $todo 1 end] [winfo children $w]]
        if {[string match *.__tk* $w] && [winfo toplevel $w] eq $w && [winfo ismapped $w]} {
            return $w
        }
    }
    return ""
}

# Is the open dialog a file dialog?
proc ::kvtest::fileDialog {} {
    return [string match *filedialog [dialog]]
}

# The text of the open message box.
proc ::kvtest::dialogText {} {
    set d [dialog]
    if {$d eq "" || ![winfo exists $d.msg]} {return ""}
    return [$d.msg cget -text]
}

# Presses keys in the open dialog, as a person who looks at it does:
# the keyboard goes to the dialog first (with no window manager nobody
# else gives it the focus).
proc ::kvtest::answer {args} {
    set d [dialog]
    if {$d eq ""} {
        fail "no dialog to answer with $args"
        return
    }
    set w [focus -lastfor $d]
    focus -force [expr {$w eq "" ? $d : $w}]
    update
    wait 100
    key {*}$args
}

# Answers the file dialog with a path.
proc ::kvtest::chooseFile {path} {
    if {![until {[fileDialog]}]} {
        fail "no file dialog opened"
        return
    }
    wait 300
    # Select the field's text (it may hold a name already) and type over it.
    answer ctrl+slash
    type $path
    key Return
    until {[dialog] eq ""}
}

# Types text at the start of window w's text and saves with Ctrl+S, which
# must fail: the message names the file (and not the temporary file it was
# writing), the file on disk (path) keeps its bytes, the window stays
# modified, and no temporary file is left beside it.
proc ::kvtest::saveFails {w path text} {
    set before [readFile $path]
    set name [file tail $path]
    focusOn $w.text
    key ctrl+Home
    type $text
    key ctrl+s
    check {[until {[string match "Cannot write *$name*" [dialogText]]}]} \
        "no message for the failed save: [dialogText]"
    check {[string first ".tmp" [dialogText]] < 0} "the message names the temporary file: [dialogText]"
    answer Return
    until {[dialog] eq ""}
    equal [string length [readFile $path]] [string length $before] "length of $name after the failed save"
    check {[readFile $path] eq $before} "$name changed"
    equal [glob -nocomplain -directory [file dirname $path] .*tmp] "" "temporary files left"
    equal [wm title $w] "*$name - Kovra Editor" "title after the failed save"
}

proc ::kvtest::run {} {
    variable cases
    variable current
    variable failures
    wait 500
    foreach {name body} $cases {
        set current $name
        set before $failures
        if {[catch {namespace eval ::kvtest $body} err]} {
            fail "error: $err"
        } elseif {$failures == $before} {
            puts "ok $name"
        }
        # Closes what a failed case left open.
        for {set i 0} {$i < 3 && [dialog] ne ""} {incr i} {
            key Escape
        }
    }
    foreach v $::tcl84::violations {fail "later Tcl/Tk used: $v"}
    puts "$failures failed checks"
    flush stdout
    exit [expr {$failures ? 1 : 0}]
}

proc ::kvtest::start {} {
    interp bgerror {} ::kvtest::bgerror
    after idle ::kvtest::begin
}

proc ::kvtest::begin {} {
    coroutine ::kvtest::runner ::kvtest::run
}

proc ::kvtest::bgerror {msg opts} {
    variable current
    fail "background error: $msg"
}
