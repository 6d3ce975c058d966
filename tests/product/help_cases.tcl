# help_cases.tcl: the help viewer as its reader meets it (see run_gui.sh).
# kohelp starts with no topic, at the introduction.

if {![info exists ::kvtest::work]} {
    # tclsh help_cases.tcl fixtures WORK: no files, no words.
    exit 0
}

namespace eval ::kvtest {
    variable t .tMain.body.text
    proc chapter {} {lindex [wm title .tMain] 0}
    proc title {} {wm title .tMain}
    # Clicks at a place of the chapter's text (an index).
    proc clickText {index} {
        variable t
        $t see $index
        update
        set b [$t bbox $index]
        set x [expr {[winfo rootx $t] + [lindex $b 0] + 3}]
        set y [expr {[winfo rooty $t] + [lindex $b 1] + [lindex $b 3] / 2}]
        exec xdotool mousemove $x $y click 1
        wait 300
    }
    proc clickList {row} {
        set lb .tMain.list.lb
        set b [$lb bbox $row]
        set x [expr {[winfo rootx $lb] + [lindex $b 0] + 5}]
        set y [expr {[winfo rooty $lb] + [lindex $b 1] + [lindex $b 3] / 2}]
        exec xdotool mousemove $x $y click 1
        wait 300
    }
    proc found {} {
        variable t
        set r [$t tag ranges found]
        if {![llength $r]} {return ""}
        return [$t get [lindex $r 0] [lindex $r 1]]
    }
    proc foundAt {} {
        variable t
        return [lindex [$t tag ranges found] 0]
    }
    proc resize {geometry} {
        wm geometry .tMain $geometry
        update
        wait 300
    }
    # Page Down scrolls the chapter, Page Up back to its top.
    proc pageKeys {where} {
        variable t
        key Next
        check {[lindex [$t yview] 0] > 0} "Page Down $where did not scroll: [$t yview]"
        key Prior
        equal [lindex [$t yview] 0] 0.0 "Page Up $where, back to the top"
    }
    # Ctrl+F selects the field's text, which the typing replaces.
    proc search {word} {
        key ctrl+f
        type $word
        key Return
    }
}

::kvtest::case "the page keys scroll the chapter at once, and after a click in the list" {
    until {[title] eq "Introduction to Kovra - Kovra Help"}
    equal [title] "Introduction to Kovra - Kovra Help" "title at start"
    shot help_start
    equal [focus] $t "the focus at start"
    # A window small enough that the chapter needs more than one page.
    resize 600x220
    focusOn [focus -lastfor .tMain]
    pageKeys "at start"
    clickList 3
    equal [title] "The file editor - Kovra Help" "chapter chosen in the list"
    pageKeys "after a click in the list"
    equal [title] "The file editor - Kovra Help" "chapter after the page keys in the list"
    clickList 0
    resize 760x520
}

::kvtest::case "search begins in the chapter on screen, at its top" {
    focusOn $t
    search editor
    equal [title] "Introduction to Kovra - Kovra Help" "chapter after searching for editor"
    equal [foundAt] [$t search -nocase editor 1.0 end] "the first place found"
    equal [string tolower [found]] editor "the text marked"
    set first [foundAt]
    key Return
    check {[$t compare [foundAt] > $first]} "Enter again did not go on: [foundAt] after $first"
    equal [title] "Introduction to Kovra - Kovra Help" "chapter after the second search"
    # Past the chapter's last place the search goes on in the next chapter that has it.
    for {set i 0} {$i < 5 && [title] eq "Introduction to Kovra - Kovra Help"} {incr i} {key Return}
    equal [title] "The help viewer - Kovra Help" "chapter after the introduction's last editor"
    equal [string tolower [found]] editor "the text marked there"
}

::kvtest::case "a phrase that the screen shows across a line break of the file is found" {
    clickList 1
    equal [title] "Installing Kovra - Kovra Help" "chapter chosen in the list"
    focusOn $t
    search "this help viewer and a plain-text"
    equal [title] "Introduction to Kovra - Kovra Help" "chapter that holds the phrase"
    equal [found] "this help viewer and a plain-text" "the phrase marked"
    equal [.tMain.status cget -text] "" "status line"
    search "no such words anywhere"
    equal [.tMain.status cget -text] "\"no such words anywhere\" is not in the help." "status for a missing word"
}

::kvtest::case "quoted chapter titles are links, and Back returns" {
    focusOn $t
    clickList 0
    equal [title] "Introduction to Kovra - Kovra Help" "chapter"
    set earlier [lindex [lindex $::Chapters [lindex $::History end]] 1]
    set r [$t tag ranges link1]
    check {[llength $r] == 2} "the introduction has no link to Installing Kovra: $r"
    equal [$t get [lindex $r 0] [lindex $r 1]] "Installing Kovra" "text of the link"
    shot help_links
    clickText "[lindex $r 0] + 2 chars"
    equal [title] "Installing Kovra - Kovra Help" "chapter after clicking the link"
    click .tMain.bar.back
    equal [title] "Introduction to Kovra - Kovra Help" "Back by its button"
    clickText "[lindex [$t tag ranges link3] 0] + 2 chars"
    equal [title] "The file editor - Kovra Help" "chapter after the link to the editor's"
    focusOn $t
    key BackSpace
    equal [title] "Introduction to Kovra - Kovra Help" "Back by BackSpace"
    key alt+Left
    equal [title] "$earlier - Kovra Help" "Alt+Left goes further back"
}

::kvtest::case "from the keyboard: Tab reaches the text and its links, Enter follows one" {
    clickList 0
    equal [title] "Introduction to Kovra - Kovra Help" "chapter"
    # The list has the focus after the click: Tab goes on to the text.
    equal [focus] .tMain.list.lb "the focus after a click in the list"
    key Tab
    equal [focus] $t "the focus after Tab from the list"
    proc marked {} {
        variable t
        set r [$t tag ranges linkfocus]
        if {[llength $r] != 2} {return $r}
        return [$t get [lindex $r 0] [lindex $r 1]]
    }
    key Tab
    equal [marked] "Installing Kovra" "the link marked by Tab in the text"
    key Tab
    equal [marked] "The help viewer" "the link marked by the next Tab"
    key shift+Tab
    equal [marked] "Installing Kovra" "the link marked by Shift+Tab"
    shot help_keyboard_link
    key Return
    equal [title] "Installing Kovra - Kovra Help" "chapter after Enter on the marked link"
    equal [marked] "" "a link still marked in the new chapter"
    equal [focus] $t "the focus after following the link"
    # Shift+Tab back to the list, whose place is the chapter on screen.
    key shift+Tab
    equal [focus] .tMain.list.lb "the focus after Shift+Tab from the text"
    shot help_keyboard_list
    key Down
    equal [title] "The help viewer - Kovra Help" "chapter after Down in the list"
    key Up Up
    equal [title] "Introduction to Kovra - Kovra Help" "chapter after Up twice in the list"
    key space
    equal [title] "Introduction to Kovra - Kovra Help" "space in the list changed the chapter"
}

::kvtest::case "a small window keeps Find and Close on screen" {
    resize 200x120
    shot help_small
    foreach b {.tMain.bar.b .tMain.bar.q} {
        check {[winfo ismapped $b]} "[$b cget -text] is not shown in a small window"
        check {[winfo rootx $b] + [winfo width $b] <= [winfo rootx .tMain] + [winfo width .tMain]} \
            "[$b cget -text] passes the window's right edge"
    }
    check {[winfo ismapped .tMain.status]} "the status line is not shown"
    resize 760x520
}

::kvtest::case "the chapters are the Linux product's: no platform marks, the Linux notes" {
    clickList 3
    equal [title] "The file editor - Kovra Help" "chapter chosen in the list"
    set text [$t get 1.0 end]
    check {[string first "On Linux, a file name that holds a double quote" $text] >= 0} "no Linux note in the editor's chapter"
    check {[string first "C:\\work\\notes.txt" $text] < 0} "the Windows note in the Linux product"
    foreach c $::Chapters {
        check {![regexp {\[(windows|linux)\]} [lindex $c 2]]} "a platform mark in \"[lindex $c 1]\""
    }
}
