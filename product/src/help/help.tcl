# help.tcl: Kovra's help viewer, started by kohelp.
#
# The chapters are the text files of doc/ next to this script; the first
# line of each is its title.  "Introduction to Kovra" comes first, then the
# others in the order of the guide.  A topic named on the command line
# (a chapter title, or the file's name without ".txt") is opened at once;
# the search field finds a word in the shown chapter, or in the next
# chapter that holds it.  A chapter's title in double quotes in another
# chapter is a link to it; Back returns to the chapters read before.
#
# The script keeps to the commands of Tcl/Tk 8.4.

set HelpDir [file join [file dirname [info script]] doc]
set Order {intro installing viewer editor}

# Chapters: a list of {name title body}, the body as the screen shows it.
proc LoadChapters {} {
    global HelpDir Order
    set files {}
    foreach name $Order {
        set f [file join $HelpDir $name.txt]
        if {[file readable $f]} {lappend files $f}
    }
    foreach f [lsort [glob -nocomplain -directory $HelpDir *.txt]] {
        if {[lsearch -exact $files $f] < 0} {lappend files $f}
    }
    set chapters {}
    foreach f $files {
        if {[catch {
            set ch [open $f r]
            fconfigure $ch -encoding utf-8
            set data [read $ch]
            close $ch
        }]} continue
        set data [string map [list "\r\n" "\n"] $data]
        set nl [string first "\n" $data]
        if {$nl < 0} {
            set title [string trim $data]
            set body ""
        } else {
            set title [string trim [string range $data 0 [expr {$nl - 1}]]]
            set body [string range $data [expr {$nl + 1}] end]
        }
        lappend chapters [list [file rootname [file tail $f]] $title [Reflow $body]]
    }
    return $chapters
}

# Shows chapter index; a chapter left by the user's choice (a click, a
# link, a search) goes on the history that Back returns through.
proc ShowChapter {index {remember 1}} {
    global Chapters Current History LastFound LinkAt
    if {$index < 0 || $index >= [llength $Chapters]} return
    if {$remember && $Current >= 0 && $index != $Current} {
        lappend History $Current
    }
    set Current $index
    foreach {name title body} [lindex $Chapters $index] break
    set t .tMain.body.text
    $t configure -state normal
    $t delete 1.0 end
    $t insert end $title\n title
    $t insert end \n$body
    MarkLinks $index
    $t configure -state disabled
    # Searching and the page keys start at the chapter's top.
    $t mark set insert 1.0
    $t yview moveto 0
    set LastFound ""
    set LinkAt ""
    .tMain.list.lb selection clear 0 end
    .tMain.list.lb selection set $index
    # The keyboard's place in the list follows the chapter on screen.
    .tMain.list.lb activate $index
    .tMain.list.lb see $index
    .tMain.bar.back configure -state [expr {[llength $History] ? "normal" : "disabled"}]
    wm title .tMain "$title - Kovra Help"
    SetStatus ""
}

# Every other chapter's title that stands in double quotes becomes a link.
proc MarkLinks {index} {
    global Chapters
    set t .tMain.body.text
    set i 0
    foreach c $Chapters {
        set title [lindex $c 1]
        if {$i != $index && $title ne ""} {
            set from 1.0
            while {[set pos [$t search -exact -count len -- "\"$title\"" $from end]] ne ""} {
                $t tag add link "$pos + 1 char" "$pos + [expr {$len - 1}] chars"
                $t tag add link$i "$pos + 1 char" "$pos + [expr {$len - 1}] chars"
                set from "$pos + $len chars"
            }
        }
        incr i
    }
}

# The text and its links are stops of the focus, in this order: Tab in
# the text marks its next link, and past the last one the focus moves on;
# Shift+Tab goes back the same way, through the text with no link marked
# to the widget before it.  Enter or the space bar follows the marked
# link.  True while the focus stays in the text.
proc NextLink {dir} {
    global LinkAt
    set t .tMain.body.text
    if {$LinkAt eq "" && $dir < 0} {return 0}
    set ranges [$t tag ranges link]
    set n [expr {[llength $ranges] / 2}]
    set k [expr {$LinkAt eq "" ? 0 : $LinkAt + $dir}]
    $t tag remove linkfocus 1.0 end
    set LinkAt ""
    if {$k < 0} {return 1}
    if {$k >= $n} {return 0}
    set LinkAt $k
    set from [lindex $ranges [expr {2 * $k}]]
    $t tag add linkfocus $from [lindex $ranges [expr {2 * $k + 1}]]
    $t mark set insert $from
    $t see $from
    return 1
}

proc FollowLink {} {
    global LinkAt Chapters
    set t .tMain.body.text
    if {$LinkAt eq ""} return
    set at [lindex [$t tag ranges linkfocus] 0]
    for {set i 0} {$i < [llength $Chapters]} {incr i} {
        if {[lsearch -exact [$t tag names $at] link$i] >= 0} {
            ShowChapter $i
            return
        }
    }
}

# Focus leaving the text forgets the marked link.
proc LeaveText {} {
    global LinkAt
    set LinkAt ""
    .tMain.body.text tag remove linkfocus 1.0 end
}

proc Back {} {
    global History
    if {![llength $History]} {
        bell
        return
    }
    set index [lindex $History end]
    set History [lrange $History 0 end-1]
    ShowChapter $index 0
}

# Joins the lines of each paragraph, so that the text widget wraps them
# to its width; blank lines, list items ("1. ") and lines indented by four
# blanks (examples) keep their own line.
proc Reflow {body} {
    set out ""
    set prev ""
    foreach line [split $body \n] {
        set own [expr {$line eq "" || $prev eq "" || [regexp {^ {4}} $line]
                       || [regexp {^ {4}} $prev] || [regexp {^\d+\. } $line]}]
        if {$out eq "" && $prev eq ""} {
            append out $line
        } elseif {$own} {
            append out \n $line
        } else {
            append out " " [string trimleft $line]
        }
        set prev $line
    }
    return $out
}

proc SetStatus {text} {
    .tMain.status configure -text $text
}

# The chapter whose title or file name matches topic, or -1.
proc FindTopic {topic} {
    global Chapters
    set topic [string trim $topic]
    if {$topic eq ""} {return -1}
    set i 0
    foreach c $Chapters {
        foreach {name title} $c break
        if {[string equal -nocase $topic $title] || [string equal -nocase $topic $name]
                || [string equal -nocase $topic $name.txt]} {
            return $i
        }
        incr i
    }
    set i 0
    foreach c $Chapters {
        if {[string first [string tolower $topic] [string tolower [lindex $c 1]]] >= 0} {
            return $i
        }
        incr i
    }
    return -1
}

# Finds the search text in the chapter on screen, from its top or after
# the place found last, then in the following chapters.  The chapters are
# searched as they are shown, with their lines joined.
proc Search {} {
    global Chapters Current SearchText LastFound LastWord
    set t .tMain.body.text
    set word $SearchText
    $t tag remove found 1.0 end
    if {$word eq ""} return
    set start 1.0
    if {$LastFound ne "" && $word eq $LastWord} {
        set start [$t index "$LastFound + 1 char"]
    }
    set LastWord $word
    set pos [$t search -nocase -count len -- $word $start end]
    if {$pos eq ""} {
        set n [llength $Chapters]
        for {set k 1} {$k <= $n} {incr k} {
            set i [expr {($Current + $k) % $n}]
            foreach {name title body} [lindex $Chapters $i] break
            if {[string first [string tolower $word] [string tolower "$title\n\n$body"]] >= 0} {
                ShowChapter $i
                set pos [$t search -nocase -count len -- $word 1.0 end]
                break
            }
        }
    }
    if {$pos eq ""} {
        SetStatus "\"$word\" is not in the help."
        bell
        return
    }
    set LastFound $pos
    $t tag add found $pos "$pos + $len chars"
    $t mark set insert $pos
    $t see $pos
    SetStatus ""
}

# The page keys scroll the chapter wherever the focus is.
proc Scroll {what} {
    set t .tMain.body.text
    switch -- $what {
        up {$t yview scroll -1 pages}
        down {$t yview scroll 1 pages}
        top {$t yview moveto 0}
        bottom {$t yview moveto 1}
    }
}

# The program's icon belongs to the window class, and a frame shows the
# class icon it was made with: so GuiInit sets it, before the real window,
# on a .tMain of a moment that is never seen.
proc SetProgramIcon {} {
    toplevel .tMain -width 1 -height 1
    wm overrideredirect .tMain 1
    wm geometry .tMain 1x1+-100+-100
    set failed [catch GuiInit err]
    destroy .tMain
    return [expr {$failed ? "No window icon: $err" : ""}]
}

proc BuildWindow {} {
    global Chapters
    toplevel .tMain
    wm title .tMain "Kovra Help"
    wm geometry .tMain 760x520
    wm protocol .tMain WM_DELETE_WINDOW exit
    bind .tMain <Destroy> {if {"%W" eq ".tMain"} exit}

    frame .tMain.bar
    label .tMain.bar.l -text "Search:"
    entry .tMain.bar.e -textvariable SearchText -width 30
    button .tMain.bar.b -text "Find" -command Search
    button .tMain.bar.back -text "Back" -command Back -state disabled
    button .tMain.bar.q -text "Close" -command exit
    pack .tMain.bar.back -side left -padx 2 -pady 2
    pack .tMain.bar.l .tMain.bar.e .tMain.bar.b -side left -padx 2 -pady 2
    pack .tMain.bar.q -side right -padx 2 -pady 2
    bind .tMain.bar.e <Return> Search
    bind .tMain.bar.e <Escape> {focus .tMain.body.text}
    foreach {key what} {Prior up Next down Control-Home top Control-End bottom} {
        bind .tMain.bar.e <$key> "Scroll $what; break"
    }

    frame .tMain.list
    # The dotted box marks the chapter the keys are at while the list has
    # the focus.
    listbox .tMain.list.lb -width 26 -exportselection 0 -activestyle dotbox \
        -highlightthickness 1
    foreach c $Chapters {.tMain.list.lb insert end [lindex $c 1]}
    pack .tMain.list.lb -fill both -expand 1
    # Up and Down choose a chapter; the page keys scroll the chapter, as
    # they do everywhere else.
    foreach {key what} {Prior up Next down Control-Home top Control-End bottom} {
        bind .tMain.list.lb <$key> "Scroll $what; break"
    }
    bind .tMain.list.lb <<ListboxSelect>> {
        set sel [.tMain.list.lb curselection]
        if {$sel ne ""} {ShowChapter [lindex $sel 0]}
    }

    frame .tMain.body
    # Disabled, the text would be passed over by Tab: it takes the focus
    # all the same, for the page keys and the links.
    text .tMain.body.text -wrap word -padx 8 -pady 6 -width 60 \
        -yscrollcommand {.tMain.body.sb set} -state disabled -takefocus 1 \
        -highlightthickness 1
    scrollbar .tMain.body.sb -command {.tMain.body.text yview} -takefocus 0
    pack .tMain.body.sb -side right -fill y
    pack .tMain.body.text -side left -fill both -expand 1
    .tMain.body.text tag configure title -font {Helvetica 14 bold}
    .tMain.body.text tag configure found -background yellow
    .tMain.body.text tag configure link -foreground blue -underline 1
    .tMain.body.text tag bind link <Enter> {.tMain.body.text configure -cursor hand2}
    .tMain.body.text tag bind link <Leave> {.tMain.body.text configure -cursor xterm}
    for {set i 0} {$i < [llength $Chapters]} {incr i} {
        .tMain.body.text tag bind link$i <ButtonRelease-1> [list ShowChapter $i]
    }
    .tMain.body.text tag configure linkfocus -relief solid -borderwidth 1 \
        -background #e8eeff
    bind .tMain.body.text <BackSpace> {Back; break}
    bind .tMain.body.text <Tab> {if {[NextLink 1]} break; LeaveText}
    bind .tMain.body.text <<PrevWindow>> {if {[NextLink -1]} break; LeaveText}
    foreach key {Return KP_Enter space} {
        bind .tMain.body.text <$key> {FollowLink; break}
    }
    bind .tMain.body.text <FocusOut> LeaveText

    label .tMain.status -anchor w -relief sunken
    pack .tMain.bar -side top -fill x
    pack .tMain.status -side bottom -fill x
    pack .tMain.list -side left -fill y
    pack .tMain.body -side left -fill both -expand 1
    bind .tMain <Control-f> {focus .tMain.bar.e; .tMain.bar.e selection range 0 end}
    bind .tMain <F3> Search
    bind .tMain <Alt-Left> Back

    # No smaller than the bar needs, so that Find and Close stay on screen,
    # with a few lines of the chapter below.
    update idletasks
    wm minsize .tMain [winfo reqwidth .tMain.bar] \
        [expr {[winfo reqheight .tMain.bar] + [winfo reqheight .tMain.status] + 100}]
}

set Chapters [LoadChapters]
set Current -1
set History {}
set SearchText ""
set LastFound ""
set LastWord ""
set LinkAt ""
wm withdraw .
set IconError [SetProgramIcon]
BuildWindow
SetStatus $IconError
if {[llength $Chapters] == 0} {
    SetStatus "No help chapters found in $HelpDir"
} else {
    set topic [join $argv " "]
    set index 0
    if {$topic ne ""} {
        set index [FindTopic $topic]
        if {$index < 0} {set index 0}
    }
    ShowChapter $index 0
    if {$topic ne "" && [FindTopic $topic] < 0} {
        SetStatus "No chapter named \"$topic\"; showing the introduction."
    }
}
# The page keys work at once: the chapter's text has the focus, taken
# back from the window of a moment that was the program's first.
focus -force .tMain.body.text
