# editfull_cases.tcl: the file editor when the disk fills up while it
# saves (see run_gui.sh): the files it writes may not pass 64 KB.

if {![info exists ::kvtest::work]} {
    set work [lindex $argv 1]
    set ch [open [file join $work big.txt] w]
    fconfigure $ch -translation binary
    for {set i 0} {$i < 2000} {incr i} {puts $ch [format "line %05d of a file that fills more than the disk has left" $i]}
    close $ch
    puts "limit 64"
    puts [file join $work big.txt]
    exit 0
}

::kvtest::case "a save that fails half way leaves the file as it was" {
    set w .tMain
    set path [file join $::kvtest::work big.txt]
    set before [readFile $path]
    focusOn $w.text
    key ctrl+Home
    type x
    key ctrl+s
    check {[until {[string match "Cannot write *big.txt*" [dialogText]]}]} "no message for the failed save: [dialogText]"
    answer Return
    until {[dialog] eq ""}
    equal [string length [readFile $path]] [string length $before] "length of big.txt after the failed save"
    check {[readFile $path] eq $before} "big.txt changed"
    equal [glob -nocomplain -directory $::kvtest::work .*tmp] "" "temporary files left"
    equal [wm title $w] "*big.txt - Kovra Editor" "title after the failed save"
}
