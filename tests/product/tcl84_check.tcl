# tcl84_check.tcl: keeps the product's scripts to the command set of Tcl/Tk
# 8.4 while they run in a later interpreter, and finds later syntax in
# their source.
#
# ::tcl84::install SCRIPT wraps the commands that 8.4 lacks, and those
# whose later options or forms 8.4 refuses, so that a call from the
# product fails with "not in Tcl/Tk 8.4: WHAT".  A call counts as the
# product's when it comes from a procedure defined while SCRIPT was being
# sourced, or from the global level (the script's body, its bindings and
# callbacks).  Tk's own library (dialogs, class bindings) is written for
# the interpreter it runs in and goes through untouched.
#
# ::tcl84::scan FILE lists what a static look at the source finds: the
# same commands, {*}, the operators and functions that expressions gained
# later, the named fonts of 8.5 and ttk.
#
#   tclsh tcl84_check.tcl scan FILE...   prints findings, exits 1 if any
#
# tcl84_check.test (tcltest) shows that every later form is caught.

namespace eval ::tcl84 {
    variable productProcs
    array set productProcs {}
    variable productScript ""
    variable violations {}

    # Commands that 8.4 does not have at all.
    variable missing {
        lassign dict apply chan try throw coroutine yieldto zlib
        lrepeat lreverse lmap
    }
    # Fonts that Tk 8.5 named.
    variable fonts {
        TkDefaultFont TkTextFont TkFixedFont TkMenuFont TkHeadingFont
        TkCaptionFont TkSmallCaptionFont TkIconFont TkTooltipFont
    }
    # Options of widget creation commands that came after 8.4.
    variable widgetOptions {
        text {-inactiveselectbackground -blockcursor -startline -endline
              -tabstyle -insertunfocussed}
        entry {-placeholder -placeholderforeground}
        listbox {-justify}
    }
}

# True when the caller of the wrapper that calls this is the product.
proc ::tcl84::fromProduct {} {
    variable productProcs
    set level [expr {[::tcl84::orig::info level] - 2}]
    if {$level <= 0} {return 1}
    set name [lindex [::tcl84::orig::info level $level] 0]
    set name [string trimleft $name :]
    return [info exists productProcs($name)]
}

proc ::tcl84::refuse {what} {
    variable violations
    lappend violations $what
    return -code error "not in Tcl/Tk 8.4: $what"
}

# Replaces command name by a wrapper that hands the words to
# ::tcl84::check_NAME (run in this namespace, so that the checks call the
# original commands) when the product calls, then runs the original in
# the caller's frame.
proc ::tcl84::wrap {name body} {
    if {[info commands ::$name] eq ""} return
    set key [string map {:: __} $name]
    if {[info commands ::tcl84::orig::$key] eq ""} {
        rename ::$name ::tcl84::orig::$key
    }
    if {$key eq $name} {interp alias {} ::tcl84::$name {} ::tcl84::orig::$name}
    proc ::tcl84::check_$key {args} "set cmd [list $name]\n$body"
    proc ::$name {args} "if {\[::tcl84::fromProduct\]} {::tcl84::check_$key {*}\$args}
        ::tailcall ::tcl84::orig::$key {*}\$args"
}

# An option list checker: refuses any of opts among words (prefixes too).
proc ::tcl84::refuseOptions {what words opts} {
    foreach w $words {
        if {![string match -* $w] || [string length $w] < 2} continue
        foreach o $opts {
            if {[string first $w $o] == 0} {::tcl84::refuse "$what $o"}
        }
    }
}

proc ::tcl84::checkFonts {what words} {
    variable fonts
    foreach w $words {
        foreach f $fonts {
            if {[lsearch -exact $w $f] >= 0 || $w eq $f} {::tcl84::refuse "$what font $f"}
        }
    }
}

proc ::tcl84::unwatchText {destroyed w} {
    if {$destroyed eq $w} {catch {rename ::$w {}}}
}

# The text widget's subcommands and options that 8.4 lacks.
proc ::tcl84::textCommand {w args} {
    if {[::tcl84::fromProduct]} {
        set sub [lindex $args 0]
        switch -- $sub {
            count - replace - peer - sync - pendingsync {::tcl84::refuse "text $sub"}
            edit {
                if {[lsearch -exact {canundo canredo} [lindex $args 1]] >= 0} {
                    ::tcl84::refuse "text edit [lindex $args 1]"
                }
            }
            get {::tcl84::refuseOptions "text get" [lrange $args 1 end] {-displaychars}}
            search {::tcl84::refuseOptions "text search" [lrange $args 1 end] \
                        {-all -overlap -strictlimits -nolinestop}}
            configure - tag {
                ::tcl84::checkFonts "text $sub" $args
                ::tcl84::refuseOptions "text $sub" $args [lindex $::tcl84::widgetOptions 1]
            }
        }
    }
    ::tailcall ::tcl84::orig::widget$w {*}$args
}

proc ::tcl84::install {script} {
    variable productScript [file normalize $script]
    variable missing
    namespace eval ::tcl84::orig {}
    # Procedures defined while the product script is sourced are the product's.
    rename ::proc ::tcl84::orig::proc
    interp alias {} ::tcl84::proc {} ::tcl84::orig::proc
    ::tcl84::orig::proc ::proc {name params body} {
        set from [::tcl84::orig::info script]
        if {$from ne "" && [file normalize $from] eq $::tcl84::productScript} {
            set ::tcl84::productProcs([string trimleft $name :]) 1
        }
        ::tailcall ::tcl84::orig::proc $name $params $body
    }
    ::tcl84::wrap info {
        set sub [lindex $args 0]
        if {[lsearch -exact {frame coroutine cmdtype class object} $sub] >= 0} {
            refuse "info $sub"
        }
    }
    foreach name $missing {
        ::tcl84::wrap $name {refuse $cmd}
    }
    ::tcl84::wrap open {
        set mode [lindex $args 1]
        if {[llength $mode] > 1} {
            if {[lsearch -exact $mode BINARY] >= 0} {refuse "open access flag BINARY"}
        } elseif {[string match *b* $mode]} {
            refuse "open access mode $mode"
        }
    }
    ::tcl84::wrap lsearch {
        refuseOptions lsearch [lrange $args 0 end-2] {-index -subindices -nocase -bisect -stride}
    }
    ::tcl84::wrap lsort {
        refuseOptions lsort [lrange $args 0 end-1] {-indices -nocase -stride}
    }
    ::tcl84::wrap string {
        set sub [lindex $args 0]
        if {[lsearch -exact {reverse cat insert} $sub] >= 0} {refuse "string $sub"}
        if {$sub eq "is" && [lsearch -exact {list entier wideinteger dict} [lindex $args 1]] >= 0} {
            refuse "string is [lindex $args 1]"
        }
    }
    ::tcl84::wrap file {
        if {[lsearch -exact {tempfile home tildeexpand} [lindex $args 0]] >= 0} {
            refuse "file [lindex $args 0]"
        }
    }
    ::tcl84::wrap source {
        if {[llength $args] > 1} {refuse "source [lindex $args 0]"}
    }
    ::tcl84::wrap clock {
        if {[lsearch -exact {milliseconds microseconds add} [lindex $args 0]] >= 0} {
            refuse "clock [lindex $args 0]"
        }
    }
    ::tcl84::wrap catch {
        if {[llength $args] > 2} {refuse "catch with an options variable"}
    }
    ::tcl84::wrap return {
        refuseOptions return $args {-level -options}
    }
    ::tcl84::wrap switch {
        refuseOptions switch [lrange $args 0 end-1] {-nocase -matchvar -indexvar}
    }
    # 8.4's incr does not create its variable (the caller is two frames up).
    ::tcl84::wrap incr {
        if {![uplevel 2 [list ::tcl84::orig::info exists [lindex $args 0]]]} {
            refuse "incr of an unset variable [lindex $args 0]"
        }
    }
    ::tcl84::wrap wm {
        if {[lsearch -exact {iconphoto forget manage} [lindex $args 0]] >= 0} {
            refuse "wm [lindex $args 0]"
        }
    }
    ::tcl84::wrap tk {
        if {[lsearch -exact {busy inactive fontchooser print sysnotify systray} [lindex $args 0]] >= 0} {
            refuse "tk [lindex $args 0]"
        }
    }
    ::tcl84::wrap tk_messageBox {
        refuseOptions tk_messageBox $args {-detail -command}
    }
    foreach dialog {tk_getOpenFile tk_getSaveFile} {
        ::tcl84::wrap $dialog {
            refuseOptions $cmd $args {-confirmoverwrite -typevariable}
        }
    }
    foreach cls {label button entry listbox menu frame toplevel scrollbar canvas
                 checkbutton radiobutton message scale spinbox labelframe
                 panedwindow menubutton} {
        ::tcl84::wrap $cls {
            variable widgetOptions
            checkFonts $cmd $args
            array set o $widgetOptions
            if {[info exists o($cmd)]} {refuseOptions $cmd $args $o($cmd)}
        }
    }
    # Text widgets: the creation options, then every call of the widget.
    rename ::text ::tcl84::orig::text
    ::tcl84::orig::proc ::text {w args} {
        if {[::tcl84::fromProduct]} {
            ::tcl84::checkFonts text $args
            ::tcl84::refuseOptions text $args [lindex $::tcl84::widgetOptions 1]
        }
        set r [uplevel 1 [list ::tcl84::orig::text $w {*}$args]]
        ::tcl84::watchText $w
        return $r
    }
    # Themed widgets: 8.5.
    foreach w {button checkbutton combobox entry frame label labelframe menubutton
               notebook panedwindow progressbar radiobutton scale scrollbar
               separator sizegrip spinbox treeview style} {
        ::tcl84::wrap ttk::$w {refuse $cmd}
    }
}

# Puts the subcommand check in front of a text widget's command, once.
proc ::tcl84::watchText {w} {
    rename ::$w ::tcl84::orig::widget$w
    ::tcl84::orig::proc ::$w {args} "::tailcall ::tcl84::textCommand [list $w] {*}\$args"
    bind $w <Destroy> [list +::tcl84::unwatchText %W $w]
}

# ---- The static look ----------------------------------------------------

proc ::tcl84::scan {file} {
    variable missing
    variable fonts
    set f [open $file r]
    set lines [split [read $f] \n]
    close $f
    set found {}
    set n 0
    set words [concat $missing {yield tailcall}]
    foreach line $lines {
        incr n
        set code [string trimleft $line]
        if {[string match "#*" $code]} continue
        # Strings in double quotes are messages, not code.
        regsub -all {"([^"\\]|\\.)*"} $code {""} code
        foreach w $words {
            set lead {(^|[[;\{ \t])}
            if {[regexp "$lead$w\[ \t\]" $code] || [regexp "$lead$w\$" $code]} {
                lappend found "$file:$n: command $w"
            }
        }
        if {[string first "\{*\}" $code] >= 0} {lappend found "$file:$n: {*} expansion"}
        foreach font $fonts {
            if {[string first $font $code] >= 0} {lappend found "$file:$n: font $font"}
        }
        if {[regexp {ttk::} $code]} {lappend found "$file:$n: ttk"}
        if {[regexp {\mopen\s+\S+\s+\{?[rwa]\+?b} $code]} {lappend found "$file:$n: open mode with b"}
        if {[regexp {\mBINARY\M} $code]} {lappend found "$file:$n: open flag BINARY"}
        foreach {pat what} {
            {\mlsearch\M[^\]]*-(index|subindices|nocase|bisect|stride)\M} {lsearch option}
            {\mlsort\M[^\]]*-(indices|nocase|stride)\M} {lsort option}
            {\mstring\s+(reverse|cat)\M} {string subcommand}
            {\mstring\s+is\s+(list|entier|dict)\M} {string is class}
            {\minfo\s+(frame|coroutine)\M} {info subcommand}
            {\mfile\s+tempfile\M} {file tempfile}
            {\msource\s+-encoding\M} {source -encoding}
            {\mclock\s+(milliseconds|microseconds|add)\M} {clock subcommand}
            {\mwm\s+(iconphoto|forget|manage)\M} {wm subcommand}
            {\medit\s+(canundo|canredo)\M} {text edit subcommand}
            {-(confirmoverwrite|typevariable|detail)\M} {dialog option}
            {\mreturn\s+-(level|options)\M} {return option}
            {\mtk\s+(busy|inactive|fontchooser)\M} {tk subcommand}
        } {
            if {[regexp $pat $code]} {lappend found "$file:$n: $what"}
        }
        # Expressions: the operators in, ni and ** and the functions of 8.5.
        foreach {all cond} [regexp -all -inline {(?:expr|if|elseif|while)\s+\{([^\{\}]*)\}} $code] {
            if {[regexp {\m(in|ni)\M|\*\*|\m(min|max|entier|isqrt|bool)\(} $cond]} {
                lappend found "$file:$n: expression operator or function of 8.5"
            }
        }
    }
    return $found
}

if {[info exists argv0] && [file tail $argv0] eq [file tail [info script]]} {
    switch -- [lindex $argv 0] {
        scan {
            set all {}
            foreach f [lrange $argv 1 end] {set all [concat $all [::tcl84::scan $f]]}
            foreach line $all {puts $line}
            if {[llength $all]} {exit 1}
            puts "no later command, option or syntax found"
            exit 0
        }
        default {puts stderr "usage: tclsh tcl84_check.tcl scan FILE..."; exit 2}
    }
}
