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
    saveFails .tMain [file join $::kvtest::work big.txt] x
}
