# edit_cases.tcl: the file editor as its user meets it (see run_gui.sh).
#
# koedit starts with the files below on its command line, one window each;
# the cases press keys in those windows and check the files on disk.

# Line-end fixtures: content, after "!" at the end of the first line, and
# after that plus a new line "z" at the end (which takes the file's most
# frequent line end).
set LineEnds {
    mixed.txt  "a\r\nb\nc\r\n"   "a!\r\nb\nc\r\n"   "a!\r\nb\nc\r\n\r\nz"
    mixed2.txt "x\ry\r\nz\n\n"   "x!\ry\r\nz\n\n"   "x!\ry\r\nz\n\n\nz"
    lf.txt     "one\ntwo\n"      "one!\ntwo\n"      "one!\ntwo\n\nz"
    crlf.txt   "one\r\ntwo"      "one!\r\ntwo"      "one!\r\ntwo\r\nz"
    cr.txt     "one\rtwo\r"      "one!\rtwo\r"      "one!\rtwo\r\rz"
}

if {![info exists ::kvtest::work]} {
    # tclsh edit_cases.tcl fixtures WORK: the files, then the words.
    set work [lindex $argv 1]
    proc put {name data {mode 0644}} {
        set ch [open [file join $::work $name] w]
        fconfigure $ch -translation binary
        puts -nonewline $ch $data
        close $ch
        file attributes [file join $::work $name] -permissions $mode
    }
    foreach {name data bang z} $LineEnds {put $name $data}
    put oem.txt "caf\x82 na\x8bve\r\n"
    put ansi.txt "\x80 caf\xe9\r\n"
    put a.txt "alpha\n"
    put b.txt "beta\n"
    put mode.txt "keep\n" 0640
    file mkdir [file join $work ro]
    put ro/file.txt "old content\n" 0666
    file attributes [file join $work ro] -permissions 0555
    put secret.txt "the user may write this file but not read it\n" 0200
    foreach name {mixed.txt mixed2.txt lf.txt crlf.txt cr.txt oem.txt ansi.txt mode.txt ro/file.txt secret.txt} {
        puts [file join $work $name]
    }
    exit 0
}

namespace eval ::kvtest {
    # The window that holds file name, or "".
    proc win {name} {
        foreach w [array names ::File] {
            if {[winfo exists $w] && [file tail $::File($w)] eq $name} {return $w}
        }
        return ""
    }
    proc path {name} {file join $::kvtest::work $name}
    proc editors {} {
        set n 0
        foreach w [winfo children .] {if {[winfo exists $w.text]} {incr n}}
        return $n
    }
}

::kvtest::case "an unreadable file on the command line is said and not taken" {
    check {[until {[string match "Cannot read *secret.txt*" [dialogText]]}]} \
        "no message about the unreadable file: [dialogText]"
    shot editor_unreadable
    set before [list [file size [path secret.txt]] [file mtime [path secret.txt]]]
    answer Return
    until {[dialog] eq ""}
    until {[llength [windows "Untitled - Kovra Editor"]] == 1}
    set w [lindex [windows "Untitled - Kovra Editor"] 0]
    check {$w ne ""} "the window of the unreadable file is not untitled"
    equal [$w.text get 1.0 end-1c] "" "its text"
    # Ctrl+S asks for a name instead of replacing the unread content.
    focusOn $w.text
    key ctrl+s
    check {[until {[fileDialog]}]} "Ctrl+S did not ask for a file name"
    answer Escape
    until {[dialog] eq ""}
    equal [list [file size [path secret.txt]] [file mtime [path secret.txt]]] $before "secret.txt on disk"
    set ::Untitled $w
}

::kvtest::case "line ends: an unchanged save gives every byte back, edits keep the other lines' ends" {
    foreach {name data bang z} $::LineEnds {
        set w [win $name]
        check {$w ne ""} "$name has no window"
        if {$w eq ""} continue
        focusOn $w.text
        key ctrl+s
        equal [readFile [path $name]] $data "$name saved unchanged"
        key ctrl+Home End
        type !
        key ctrl+s
        equal [readFile [path $name]] $bang "$name after an edit of its first line"
        key ctrl+End Return
        type z
        key ctrl+s
        equal [readFile [path $name]] $z "$name after a new last line"
        equal [wm title $w] "$name - Kovra Editor" "title of $name after saving"
    }
    shot editor_line_ends
}

::kvtest::case "a character the code page lacks is said before saving: back, or UTF-8" {
    set w [win oem.txt]
    focusOn $w.text
    # Encoding menu (Alt+N), fifth entry: Reopen as DOS code page 850.
    key alt+n
    key Down Down Down Down Return
    until {$::Enc($w) eq "cp850"}
    equal $::Enc($w) cp850 "encoding of a DOS file for a German user, reopened"
    equal [$w.text get 1.0 end-1c] "caf\u00e9 na\u00efve\n" "the DOS file as shown"
    equal [$w.status cget -text] "DOS code page 850 (OEM), CR LF   [path oem.txt]" \
        "status line in the Encoding menu's words"
    key ctrl+End
    paste \u20ac
    key ctrl+s
    check {[until {[string match "*\u20ac*UTF-8*" [dialogText]]}]} "no warning names the euro sign: [dialogText]"
    shot editor_lost_characters
    answer Return
    until {[dialog] eq ""}
    equal [readFile [path oem.txt]] "caf\x82 na\x8bve\r\n" "oem.txt after going back"
    equal [wm title $w] "*oem.txt - Kovra Editor" "title after going back"
    key ctrl+s
    until {[dialog] ne ""}
    answer shift+Tab space
    until {[dialog] eq ""}
    equal [readFile [path oem.txt]] [encoding convertto utf-8 "caf\u00e9 na\u00efve\r\n\u20ac"] "oem.txt saved as UTF-8"
    equal $::Enc($w) utf-8 "encoding after saving as UTF-8"
}

::kvtest::case "a file that is not UTF-8 opens in the ANSI code page, as Notepad wrote it, and saves in it" {
    set w [win ansi.txt]
    focusOn $w.text
    equal $::Enc($w) cp1252 "encoding of a Windows file"
    equal [$w.text get 1.0 end-1c] "\u20ac caf\u00e9\n" "the Windows file as shown"
    equal [$w.status cget -text] "Windows code page 1252 (ANSI), CR LF   [path ansi.txt]" \
        "status line in the Encoding menu's words"
    shot editor_ansi
    key ctrl+s
    equal [readFile [path ansi.txt]] "\x80 caf\xe9\r\n" "ansi.txt saved unchanged"
    key ctrl+End
    paste \u00fc
    key ctrl+s
    equal [readFile [path ansi.txt]] "\x80 caf\xe9\r\n\xfc" "ansi.txt after an edit"
    # Its first entry: Save as UTF-8, a change that the title shows until saved.
    key alt+n
    key Return
    until {$::Enc($w) eq "utf-8"}
    equal [wm title $w] "*ansi.txt - Kovra Editor" "title after choosing UTF-8"
    key ctrl+s
    equal [readFile [path ansi.txt]] [encoding convertto utf-8 "\u20ac caf\u00e9\r\n\u00fc"] "ansi.txt saved as UTF-8"
}

::kvtest::case "Ctrl+O opens in the untouched window, inserts nothing, then opens a new window" {
    set w $::Untitled
    set count [editors]
    focusOn $w.text
    key ctrl+o
    chooseFile [path a.txt]
    until {[wm title $w] eq "a.txt - Kovra Editor"}
    equal [wm title $w] "a.txt - Kovra Editor" "title of the window that took a.txt"
    equal [$w.text get 1.0 end-1c] "alpha\n" "text of a.txt"
    equal [editors] $count "editor windows after opening in the untouched one"
    focusOn $w.text
    key ctrl+o
    chooseFile [path b.txt]
    until {[win b.txt] ne ""}
    check {[win b.txt] ne "" && [win b.txt] ne $w} "b.txt did not open in a window of its own"
    equal [$w.text get 1.0 end-1c] "alpha\n" "a.txt's text after Ctrl+O"
    equal [$w.text edit modified] 0 "a.txt's window marked modified by Ctrl+O"
    # An unreadable file: said, and no window keeps it.
    set count [editors]
    focusOn $w.text
    key ctrl+o
    chooseFile [path secret.txt]
    check {[until {[string match "Cannot read *" [dialogText]]}]} "no message for the unreadable file"
    answer Return
    until {[dialog] eq ""}
    wait 300
    equal [editors] $count "editor windows after failing to open"
    equal [win secret.txt] "" "a window took the unreadable file"
}

::kvtest::case "saving replaces the file whole and keeps its mode; a failed save leaves it as it was" {
    set w [win mode.txt]
    focusOn $w.text
    key ctrl+Home
    type x
    key ctrl+s
    equal [readFile [path mode.txt]] "xkeep\n" "mode.txt after saving"
    equal [file attributes [path mode.txt] -permissions] 00640 "mode of mode.txt"
    equal [glob -nocomplain -directory $::kvtest::work .*tmp] "" "temporary files left"
    # A folder where no new file can be made.
    saveFails [win file.txt] [path ro/file.txt] new
}

::kvtest::case "Open and Save As start in the folder of the window's file, with its name" {
    set w [win file.txt]
    # The dialog's folder and the name in its field, as they are shown.
    proc shownPlace {} {
        set d [dialog]
        list [set [$d.contents.f1.menu cget -textvariable]] [$d.contents.f2.ent get]
    }
    focusOn $w.text
    key ctrl+o
    check {[until {[fileDialog]}]} "Ctrl+O did not open the file dialog"
    equal [shownPlace] [list [path ro] file.txt] "place of the Open dialog"
    answer Escape
    until {[dialog] eq ""}
    # File menu (Alt+F), fourth entry: Save As.
    focusOn $w.text
    key alt+f
    key Down Down Down Return
    check {[until {[fileDialog]}]} "Save As did not open the file dialog"
    wait 500
    shot editor_save_as
    equal [shownPlace] [list [path ro] file.txt] "place of the Save As dialog"
    answer Escape
    until {[dialog] eq ""}
}

::kvtest::case "File > Exit brings each window it asks about to the front" {
    foreach name {a.txt b.txt} {
        focusOn [win $name].text
        key ctrl+End
        type "more of $name"
    }
    # From b.txt's window, in front: the first question is about another.
    set from [win b.txt]
    focusOn $from.text
    key alt+f
    key Up Return
    set asked {}
    for {set i 0} {$i < 2} {incr i} {
        if {![until {[string match "Save the changes to *" [dialogText]]}]} {
            fail "no question after [llength $asked] answers"
            break
        }
        regexp {Save the changes to (.*)\?} [dialogText] -> name
        set w [win $name]
        lappend asked $name
        foreach o [array names ::File] {
            if {$o ne $w && [winfo exists $o] && [winfo ismapped $o]} {
                check {[wm stackorder $w isabove $o]} "$name's window is behind [wm title $o] while the question is asked"
            }
        }
        if {$i == 0} {
            shot editor_exit_question
            answer Tab space
        } else {
            answer Escape
        }
        until {[dialog] eq ""}
    }
    check {[lindex $asked 0] ne "b.txt"} "the first question was about the window in front: $asked"
    equal [readFile [path b.txt]] "beta\n" "b.txt after the cancelled exit"
    equal [wm title $from] "*b.txt - Kovra Editor" "b.txt's window after the cancelled exit"
}
