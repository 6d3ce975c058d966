# edit.tcl: Kovra's plain-text file editor, started by koedit.
#
# Every file named on the command line opens in a window of its own (the
# first in .tMain).  A file that is valid UTF-8 is read as UTF-8; any other
# file is read in the ANSI code page (cp1252 on a Western system), which
# Notepad and the other Windows programs write.  The Encoding menu reopens
# a file in UTF-8, the ANSI or the OEM code page that GuiGetOEMCP reports
# (cp850, cp437, ...: the DOS programs' files), and chooses the one it is
# saved in.  Names are shown in the system's own form (C:\work\a.txt on
# Windows).  Each line keeps its own line end (LF, CR LF or CR): the
# file's most frequent end is the window's default, given to new lines,
# and the newline of every line that ends otherwise carries a tag (eol_lf,
# eol_crlf, eol_cr) that travels with it through edits elsewhere.  A save
# writes a temporary file beside the target and renames it over the
# target, so that a failed write leaves the old file whole; its messages
# name the target.
#
# The script keeps to the commands of Tcl/Tk 8.4.  State per window lives
# in the arrays File, Enc and Eol, keyed by the window's path.

set WinCount 0
set FindText ""
array set EolTags {eol_lf "\n" eol_crlf "\r\n" eol_cr "\r"}
array set EolNames {"\n" "" "\r\n" ", CR LF" "\r" ", CR"}

# ---- Encodings -----------------------------------------------------------

# The Tcl encoding of the system's OEM code page, or iso8859-1.
proc OemEncoding {} {
    set enc iso8859-1
    if {![catch GuiGetOEMCP page] && [lsearch -exact [encoding names] cp$page] >= 0} {
        set enc cp$page
    }
    return $enc
}

# The ANSI code page.  On Windows Tcl's system encoding is that code page;
# elsewhere it is the one Windows pairs with the OEM code page (1252 for
# 437 and 850, 1250 for 852, ...), and 1252 when nothing better is known.
proc AnsiEncoding {} {
    set sys [encoding system]
    if {[regexp {^cp[0-9]+$} $sys] && $sys ne [OemEncoding]} {return $sys}
    array set pair {
        cp437 cp1252 cp850 cp1252 cp860 cp1252 cp863 cp1252 cp865 cp1252
        cp852 cp1250 cp855 cp1251 cp866 cp1251 cp737 cp1253 cp857 cp1254
        cp862 cp1255 cp720 cp1256 cp775 cp1257 cp874 cp874 cp932 cp932
        cp936 cp936 cp949 cp949 cp950 cp950 cp1258 cp1258
    }
    set oem [OemEncoding]
    if {[info exists pair($oem)] && [lsearch -exact [encoding names] $pair($oem)] >= 0} {
        return $pair($oem)
    }
    return cp1252
}

proc EncodingLabel {enc} {
    if {$enc eq "utf-8"} {return "UTF-8"}
    if {$enc eq [OemEncoding]} {return "DOS code page [string range $enc 2 end] (OEM)"}
    if {$enc eq [AnsiEncoding]} {return "Windows code page [string range $enc 2 end] (ANSI)"}
    return $enc
}

# A file name as the system writes it, for the user's eyes.
proc Shown {file} {
    return [file nativename $file]
}

# What went wrong, without the temporary name that Tcl's message holds.
proc Reason {err code} {
    if {[lindex $code 0] eq "POSIX"} {return [lindex $code end]}
    return $err
}

proc IsUtf8 {data} {
    return [expr {[encoding convertto utf-8 [encoding convertfrom utf-8 $data]] eq $data}]
}

# ---- Window state ----------------------------------------------------------

proc SetStatus {w text} {
    $w.status configure -text $text
}

proc ShowState {w} {
    global File Enc Eol EolNames EncMenu
    set name [expr {$File($w) eq "" ? "Untitled" : [file tail $File($w)]}]
    set mark [expr {[$w.text edit modified] ? "*" : ""}]
    wm title $w "$mark$name - Kovra Editor"
    set EncMenu($w) $Enc($w)
    set mixed ""
    foreach tag {eol_lf eol_crlf eol_cr} {
        if {[llength [$w.text tag ranges $tag]]} {set mixed ", mixed line ends"}
    }
    SetStatus $w "[EncodingLabel $Enc($w)]$EolNames($Eol($w))$mixed   [Shown $File($w)]"
}

proc NewWindow {{file ""}} {
    global WinCount File Enc Eol EncMenu
    if {$WinCount == 0 && ![winfo exists .tMain]} {
        set w .tMain
    } else {
        set w .tEdit[incr WinCount]
    }
    incr WinCount
    toplevel $w
    wm geometry $w 720x480
    wm protocol $w WM_DELETE_WINDOW [list CloseWindow $w]
    set File($w) ""
    set Enc($w) utf-8
    set Eol($w) "\n"
    set EncMenu($w) utf-8

    menu $w.menu -tearoff 0
    $w configure -menu $w.menu
    menu $w.menu.file -tearoff 0
    $w.menu add cascade -label File -menu $w.menu.file -underline 0
    $w.menu.file add command -label New -command NewWindow
    $w.menu.file add command -label Open... -accelerator Ctrl+O -command [list OpenAsk $w]
    $w.menu.file add command -label Save -accelerator Ctrl+S -command [list Save $w]
    $w.menu.file add command -label "Save As..." -command [list SaveAs $w]
    $w.menu.file add separator
    $w.menu.file add command -label Close -command [list CloseWindow $w]
    $w.menu.file add command -label Exit -command ExitAll
    menu $w.menu.edit -tearoff 0
    $w.menu add cascade -label Edit -menu $w.menu.edit -underline 0
    $w.menu.edit add command -label Undo -accelerator Ctrl+Z -command [list Undo $w]
    $w.menu.edit add command -label Redo -accelerator Ctrl+Y -command [list Redo $w]
    $w.menu.edit add separator
    $w.menu.edit add command -label Cut -command [list event generate $w.text <<Cut>>]
    $w.menu.edit add command -label Copy -command [list event generate $w.text <<Copy>>]
    $w.menu.edit add command -label Paste -command [list event generate $w.text <<Paste>>]
    $w.menu.edit add command -label "Select All" -command [list $w.text tag add sel 1.0 end-1c]
    $w.menu.edit add separator
    $w.menu.edit add command -label Find... -accelerator Ctrl+F -command [list FindBar $w]
    $w.menu.edit add command -label "Find Next" -accelerator F3 -command [list FindNext $w]
    menu $w.menu.enc -tearoff 0
    $w.menu add cascade -label Encoding -menu $w.menu.enc -underline 1
    set encodings [list utf-8]
    foreach enc [list [OemEncoding] [AnsiEncoding]] {
        if {[lsearch -exact $encodings $enc] < 0} {lappend encodings $enc}
    }
    foreach enc $encodings {
        $w.menu.enc add radiobutton -label "Save as [EncodingLabel $enc]" \
            -variable EncMenu($w) -value $enc -command [list ChooseEncoding $w]
    }
    $w.menu.enc add separator
    foreach enc $encodings {
        $w.menu.enc add command -label "Reopen as [EncodingLabel $enc]" \
            -command [list Reopen $w $enc]
    }

    frame $w.find
    label $w.find.l -text "Find:"
    entry $w.find.e -textvariable FindText -width 30
    button $w.find.n -text "Next" -command [list FindNext $w]
    button $w.find.x -text "Close" -command [list CloseFind $w]
    pack $w.find.l $w.find.e $w.find.n -side left -padx 2 -pady 2
    pack $w.find.x -side right -padx 2 -pady 2
    bind $w.find.e <Return> [list FindNext $w]
    bind $w.find.e <Escape> [list CloseFind $w]

    label $w.status -anchor w -relief sunken
    text $w.text -undo 1 -autoseparators 1 -wrap none -font {Courier 10} \
        -yscrollcommand [list $w.sy set] -xscrollcommand [list $w.sx set]
    scrollbar $w.sy -command [list $w.text yview]
    scrollbar $w.sx -orient horizontal -command [list $w.text xview]
    $w.text tag configure found -background yellow
    pack $w.status -side bottom -fill x
    pack $w.sx -side bottom -fill x
    pack $w.sy -side right -fill y
    pack $w.text -side left -fill both -expand 1

    # The window's keys come first, before the class bindings of the text
    # and the entry (which would insert a line for Ctrl+O, move the cursor
    # for Ctrl+F), and end there.
    set keys EditKeys$w
    bind $keys <Control-o> "[list OpenAsk $w]; break"
    bind $keys <Control-s> "[list Save $w]; break"
    bind $keys <Control-f> "[list FindBar $w]; break"
    bind $keys <F3> "[list FindNext $w]; break"
    bindtags $w.text [list $keys $w.text Text $w all]
    bindtags $w.find.e [list $keys $w.find.e Entry $w all]
    bind $w <Control-o> [list OpenAsk $w]
    bind $w <Control-s> [list Save $w]
    bind $w <Control-f> [list FindBar $w]
    bind $w <F3> [list FindNext $w]
    bind $w.text <Control-z> "[list Undo $w]; break"
    bind $w.text <Control-y> "[list Redo $w]; break"
    bind $w.text <<Modified>> [list ShowState $w]

    ShowState $w
    if {$file ne "" && ![Load $w $file]} {
        SetStatus $w "Not opened: [Shown $file]"
    }
    focus $w.text
    return $w
}

# ---- Reading ---------------------------------------------------------------

proc ReadError {w file err} {
    tk_messageBox -parent $w -icon error -title "Kovra Editor" \
        -message "Cannot read [Shown $file]:\n$err"
}

# Reads file into window w, in enc or else in the encoding the content
# suggests.  A name that does not exist gives an empty text that saves
# under that name.  A file that cannot be read leaves the window as it
# was: it is said, and the window does not take the file's name (saving
# would replace a content that was never shown).
proc Load {w file {enc ""}} {
    global File Enc Eol
    if {![file exists $file]} {
        set File($w) [file normalize $file]
        set Enc($w) utf-8
        set Eol($w) "\n"
        $w.text delete 1.0 end
        $w.text edit reset
        $w.text edit modified 0
        ShowState $w
        SetStatus $w "New file: [Shown $File($w)]"
        return 1
    }
    if {[catch {
        set ch [open $file r]
        fconfigure $ch -translation binary
        set data [read $ch]
        close $ch
    } err]} {
        set code $::errorCode
        catch {close $ch}
        ReadError $w $file [Reason $err $code]
        return 0
    }
    if {$enc eq ""} {
        set enc [expr {[IsUtf8 $data] ? "utf-8" : [AnsiEncoding]}]
    }
    set File($w) [file normalize $file]
    set Enc($w) $enc
    Fill $w [encoding convertfrom $enc $data]
    return 1
}

# Puts text into window w with one newline per line end; sets the
# window's default line end and tags the newlines of the other ends.
proc Fill {w text} {
    global Eol
    set crlf [regexp -all "\r\n" $text]
    set lf [expr {[regexp -all "\n" $text] - $crlf}]
    set cr [expr {[regexp -all "\r" $text] - $crlf}]
    set Eol($w) "\n"
    if {$crlf > $lf && $crlf >= $cr} {
        set Eol($w) "\r\n"
    } elseif {$cr > $lf && $cr > $crlf} {
        set Eol($w) "\r"
    }
    $w.text delete 1.0 end
    if {($lf == 0) + ($crlf == 0) + ($cr == 0) >= 2} {
        # One kind of line end (or none): no tags needed.
        $w.text insert end [string map [list $Eol($w) "\n"] $text]
    } else {
        # Stretches of default ends, each default end made a newline,
        # between the tagged newlines of the other ends.
        set map [list $Eol($w) "\n"]
        set words {}
        set from 0
        foreach pair [regexp -all -inline -indices "\r\n|\r|\n" $text] {
            set a [lindex $pair 0]
            set b [lindex $pair 1]
            set end [string range $text $a $b]
            if {$end ne $Eol($w)} {
                set tag [lindex {eol_lf eol_crlf eol_cr} [lsearch -exact [list "\n" "\r\n" "\r"] $end]]
                lappend words [string map $map [string range $text $from [expr {$a - 1}]]] {} "\n" $tag
                set from [expr {$b + 1}]
            }
        }
        lappend words [string map $map [string range $text $from end]] {}
        eval [list $w.text insert end] $words
    }
    $w.text edit reset
    $w.text edit modified 0
    $w.text mark set insert 1.0
    $w.text see 1.0
    ShowState $w
}

# The file dialogs start in the folder of the window's file, with its name.
proc Where {w} {
    if {$::File($w) eq ""} {return {}}
    return [list -initialdir [file dirname $::File($w)] -initialfile [file tail $::File($w)]]
}

proc OpenAsk {w} {
    set file [eval [list tk_getOpenFile -parent $w] [Where $w]]
    if {$file eq ""} return
    # An untouched empty window takes the file; otherwise a new window,
    # which goes again if the file cannot be read.
    if {$::File($w) eq "" && ![$w.text edit modified]} {
        Load $w $file
    } else {
        set n [NewWindow]
        if {![Load $n $file]} {destroy $n}
    }
}

# Reads the window's file again in enc (the Encoding menu).
proc Reopen {w enc} {
    global File
    if {$File($w) eq "" || ![file exists $File($w)]} {
        ChooseEncodingAs $w $enc
        return
    }
    if {[$w.text edit modified]} {
        set answer [tk_messageBox -parent $w -icon warning -type okcancel -default cancel \
            -title "Kovra Editor" \
            -message "Reopening [file tail $File($w)] discards your changes."]
        if {$answer ne "ok"} return
    }
    if {[Load $w $File($w) $enc]} {
        SetStatus $w "Read as [EncodingLabel $enc]   [Shown $File($w)]"
    }
}

# The Encoding menu's choice of the encoding to save in.
proc ChooseEncoding {w} {
    ChooseEncodingAs $w $::EncMenu($w)
}

proc ChooseEncodingAs {w enc} {
    global Enc File
    if {$enc eq $Enc($w)} return
    set Enc($w) $enc
    # The file on disk is not in that encoding yet: a change to save.
    if {$File($w) ne ""} {$w.text edit modified 1}
    ShowState $w
}

# ---- Saving ----------------------------------------------------------------

# The window's text with every line's own line end.
proc Compose {w} {
    global Eol EolTags
    set text [$w.text get 1.0 end-1c]
    set tagged 0
    foreach tag {eol_lf eol_crlf eol_cr} {
        foreach {a b} [$w.text tag ranges $tag] {
            set piece [$w.text get $a $b]
            set k -1
            while {[set k [string first "\n" $piece [expr {$k + 1}]]] >= 0} {
                set line [lindex [split [$w.text index "$a + $k chars"] .] 0]
                set end($line) $EolTags($tag)
                set tagged 1
            }
        }
    }
    if {!$tagged} {
        if {$Eol($w) eq "\n"} {return $text}
        return [string map [list "\n" $Eol($w)] $text]
    }
    set out ""
    set n 0
    foreach line [split $text "\n"] {
        if {$n > 0} {
            append out [expr {[info exists end($n)] ? $end($n) : $Eol($w)}]
        }
        append out $line
        incr n
    }
    return $out
}

# The characters of text that enc cannot hold, each once, in order.
proc LostChars {text enc} {
    set lost ""
    foreach c [regexp -all -inline {[^\x00-\x7f]} $text] {
        if {[string first $c $lost] < 0 &&
                [encoding convertfrom $enc [encoding convertto $enc $c]] ne $c} {
            append lost $c
            if {[string length $lost] >= 10} break
        }
    }
    return $lost
}

# The file a name stands for: a symbolic link is followed, so that the
# link stays and its target gets the new content.
proc Target {file} {
    for {set i 0} {$i < 32 && [file type $file] eq "link"} {incr i} {
        set file [file join [file dirname $file] [file readlink $file]]
    }
    return $file
}

proc WriteError {w file err} {
    tk_messageBox -parent $w -icon error -title "Kovra Editor" \
        -message "Cannot write [Shown $file]:\n$err"
}

proc Write {w file} {
    global Enc
    set text [Compose $w]
    set bytes [encoding convertto $Enc($w) $text]
    if {[encoding convertfrom $Enc($w) $bytes] ne $text} {
        set lost [LostChars $text $Enc($w)]
        set answer [tk_messageBox -parent $w -icon warning -type yesno -default no \
            -title "Kovra Editor" \
            -message "[EncodingLabel $Enc($w)] has no $lost: saved in it, these characters would become \"?\".\n\nSave [file tail $file] as UTF-8 instead?\n(No goes back to the text, nothing is saved.)"]
        if {$answer ne "yes"} {return 0}
        set Enc($w) utf-8
        set bytes [encoding convertto utf-8 $text]
    }
    if {[file exists $file]} {
        set file [Target $file]
        # The rename below would replace a file that may not be written.
        if {![file writable $file]} {
            WriteError $w $file "permission denied"
            return 0
        }
    }
    # A temporary file beside the target, renamed over it when complete.
    set dir [file dirname $file]
    set n 0
    set ch ""
    while {$ch eq ""} {
        set tmp [file join $dir ".[file tail $file].[pid].$n.tmp"]
        if {[catch {open $tmp {WRONLY CREAT EXCL}} ch]} {
            set code $::errorCode
            if {[file exists $tmp] && $n < 100} {
                set ch ""
                incr n
                continue
            }
            WriteError $w $file [Reason $ch $code]
            return 0
        }
    }
    if {[catch {
        fconfigure $ch -translation binary
        puts -nonewline $ch $bytes
        close $ch
    } err]} {
        set code $::errorCode
        catch {close $ch}
        catch {file delete $tmp}
        WriteError $w $file [Reason $err $code]
        return 0
    }
    if {[file exists $file]} {
        # The file's access mode stays (where the system has one).
        if {![catch {file attributes $file -permissions} mode]} {
            catch {file attributes $tmp -permissions $mode}
        }
    }
    if {[catch {file rename -force $tmp $file} err]} {
        set code $::errorCode
        catch {file delete $tmp}
        WriteError $w $file [Reason $err $code]
        return 0
    }
    $w.text edit modified 0
    $w.text edit separator
    ShowState $w
    return 1
}

proc Save {w} {
    global File
    if {$File($w) eq ""} {return [SaveAs $w]}
    return [Write $w $File($w)]
}

proc SaveAs {w} {
    global File
    set file [eval [list tk_getSaveFile -parent $w] [Where $w]]
    if {$file eq ""} {return 0}
    set file [file normalize $file]
    if {![Write $w $file]} {return 0}
    set File($w) $file
    ShowState $w
    return 1
}

proc Undo {w} {catch {$w.text edit undo}}
proc Redo {w} {catch {$w.text edit redo}}

# ---- Finding ---------------------------------------------------------------

proc FindBar {w} {
    pack $w.find -before $w.status -side bottom -fill x
    focus $w.find.e
    $w.find.e selection range 0 end
}

proc CloseFind {w} {
    pack forget $w.find
    focus $w.text
}

proc FindNext {w} {
    global FindText
    $w.text tag remove found 1.0 end
    if {$FindText eq ""} {FindBar $w; return}
    set pos [$w.text search -nocase -count len -- $FindText "insert + 1 char" end]
    if {$pos eq ""} {
        set pos [$w.text search -nocase -count len -- $FindText 1.0 end]
    }
    if {$pos eq ""} {
        SetStatus $w "\"$FindText\" not found"
        bell
        return
    }
    $w.text tag add found $pos "$pos + $len chars"
    $w.text mark set insert $pos
    $w.text see $pos
}

# ---- Closing ---------------------------------------------------------------

# Asks before unsaved changes are lost; false if the user cancels.
proc MayClose {w} {
    if {![$w.text edit modified]} {return 1}
    # The window asked about comes to the front, where its text is seen.
    wm deiconify $w
    raise $w
    focus $w.text
    update idletasks
    set name [expr {$::File($w) eq "" ? "Untitled" : [file tail $::File($w)]}]
    set answer [tk_messageBox -parent $w -icon warning -type yesnocancel \
        -title "Kovra Editor" -message "Save the changes to $name?"]
    switch -- $answer {
        yes {return [Save $w]}
        no {return 1}
        default {return 0}
    }
}

proc CloseWindow {w} {
    if {![MayClose $w]} return
    destroy $w
    foreach t [winfo children .] {
        if {[winfo toplevel $t] eq $t && [winfo exists $t.text]} return
    }
    exit
}

proc ExitAll {} {
    foreach t [winfo children .] {
        if {[winfo exists $t.text] && ![MayClose $t]} return
    }
    exit
}

# The program's icon belongs to the window class, and a frame shows the
# class icon it was made with: so GuiInit sets it, before the first real
# window, on a .tMain of a moment that is never seen.
proc SetProgramIcon {} {
    toplevel .tMain -width 1 -height 1
    wm overrideredirect .tMain 1
    wm geometry .tMain 1x1+-100+-100
    set failed [catch GuiInit err]
    destroy .tMain
    return [expr {$failed ? "No window icon: $err" : ""}]
}

wm withdraw .
set IconError [SetProgramIcon]
if {[llength $argv] == 0} {
    set w [NewWindow]
} else {
    foreach file $argv {set w [NewWindow $file]}
}
# The window of a moment was the program's first and went with the
# keyboard: the last window opened, in front, takes it back.
focus -force $w.text
if {$IconError ne ""} {
    SetStatus .tMain $IconError
}
