# The Tcl/Tk runtime's part of a Windows product tree, included by
# product/stage.cmake when RUNTIME names the runtime folder
# (cmake/tcltk-windows.cmake).  Stages into DST:
#   bin/tcl86.dll, bin/tk86.dll  beside the launchers, which import them;
#   lib/tcl8.6, lib/tk8.6        the script libraries, where Tcl_Init and
#                                Tk_Init look from bin/ (<exe dir>/../lib);
#   lib/tcl8                     Tcl's modules (msgcat, which Tk loads);
#   lib/dde1.4, lib/reg1.3       Tcl's Windows packages, on the auto_path.
# Left out: what only builds against the runtime (headers, import and stub
# libraries, *Config.sh), the shells tclsh86.exe and wish86.exe, Tk's
# demos and its C sample tkAppInit.c.  Every staged file and directory is
# appended to DST/install.lst in a section of its own, with CR LF breaks
# as the rest of a Windows list: DLLs with mode 755, the rest 644.
foreach(file bin/tcl86.dll bin/tk86.dll lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl)
  if(NOT EXISTS ${RUNTIME}/${file})
    message(FATAL_ERROR "Tcl/Tk runtime ${RUNTIME} lacks ${file}")
  endif()
endforeach()

file(GLOB_RECURSE kv_rt_files RELATIVE ${RUNTIME}
  ${RUNTIME}/bin/*.dll
  ${RUNTIME}/lib/tcl8.6/* ${RUNTIME}/lib/tk8.6/* ${RUNTIME}/lib/tcl8/*
  ${RUNTIME}/lib/dde*/* ${RUNTIME}/lib/reg*/*)
list(FILTER kv_rt_files EXCLUDE REGEX "\\.(a|sh)$|^lib/tk8\\.6/demos/|^lib/tk8\\.6/tkAppInit\\.c$")
list(SORT kv_rt_files)

set(kv_rt_dirs "")
set(kv_rt_records "")
foreach(name ${kv_rt_files})
  if(name MATCHES "[\"\r\n]")
    message(FATAL_ERROR "runtime file name not fit for the install list: ${name}")
  endif()
  get_filename_component(dir ${name} DIRECTORY)
  if(name MATCHES "\\.dll$")
    set(mode 755)
    set(perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(mode 644)
    set(perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(COPY ${RUNTIME}/${name} DESTINATION ${DST}/${dir} FILE_PERMISSIONS ${perms})
  string(APPEND kv_rt_records "F \"${name}\" \"${mode}\"\r\n")
  # The folder and each of its parents below the tree's top (bin is listed).
  while(dir AND NOT dir STREQUAL "bin")
    list(APPEND kv_rt_dirs ${dir})
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES kv_rt_dirs)
# Sorted, a folder comes before everything inside it.
list(SORT kv_rt_dirs)

file(STRINGS ${RUNTIME}/BUILD-INFO kv_rt_info REGEX "^(tcl|tk)8")
string(REPLACE ";" ", " kv_rt_info "${kv_rt_info}")
set(kv_rt_section "# Tcl/Tk runtime (${kv_rt_info})\r\n")
foreach(dir ${kv_rt_dirs})
  string(APPEND kv_rt_section "D \"${dir}\" \"755\"\r\n")
endforeach()
string(APPEND kv_rt_section "${kv_rt_records}")
file(APPEND ${DST}/install.lst "${kv_rt_section}")
