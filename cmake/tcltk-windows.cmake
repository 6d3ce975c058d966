# Tcl/Tk 8.6 for the Windows launchers: the runtime that
# scripts/tcltk-runtime.sh builds from Debian's source packages with this
# build's cross compiler, or takes from its cache outside the build tree.
# Gives the interface library kv_tcltk (the runtime's own headers and import
# libraries) and KV_TCLTK_DIR, the runtime folder that the product tree
# takes its DLLs and script libraries from.  -DKOVRA_TCLTK_DIR=DIR names
# a runtime folder of the same layout instead.
set(KOVRA_TCLTK_DIR "" CACHE PATH
  "Windows build of Tcl/Tk 8.6 (bin/, lib/, include/); empty: built from Debian's sources and cached")

if(KOVRA_TCLTK_DIR)
  set(KV_TCLTK_DIR ${KOVRA_TCLTK_DIR})
else()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    set(kv_tcltk_arch i686)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(kv_tcltk_arch x86_64)
  else()
    message(FATAL_ERROR "No Tcl/Tk runtime build for processor '${CMAKE_SYSTEM_PROCESSOR}'")
  endif()
  message(STATUS "Tcl/Tk runtime for ${kv_tcltk_arch}: scripts/tcltk-runtime.sh")
  # Runs at every configuration: quick once the cache holds the build.
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/tcltk-runtime.sh ${kv_tcltk_arch}
    OUTPUT_VARIABLE KV_TCLTK_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE kv_tcltk_status)
  if(NOT kv_tcltk_status EQUAL 0)
    message(FATAL_ERROR "The Tcl/Tk runtime could not be built (see above); "
      "scripts/deps.sh installs what the build needs")
  endif()
endif()

foreach(file include/tcl.h include/tk.h lib/libtcl86.dll.a lib/libtk86.dll.a bin/tcl86.dll bin/tk86.dll)
  if(NOT EXISTS ${KV_TCLTK_DIR}/${file})
    message(FATAL_ERROR "Tcl/Tk runtime ${KV_TCLTK_DIR} lacks ${file}")
  endif()
endforeach()
message(STATUS "Tcl/Tk runtime: ${KV_TCLTK_DIR}")

add_library(kv_tcltk INTERFACE)
target_include_directories(kv_tcltk SYSTEM INTERFACE ${KV_TCLTK_DIR}/include)
# The linker orders a program's import tables by the path of each import
# library, so where the runtime lies (a cache under the user's home, or
# elsewhere) would decide whether tcl86.dll comes before or after
# KERNEL32.dll, and two builds of one commit would differ.  A path that
# starts with "//" names the same file on Linux and sorts before every
# system library (/usr/...), wherever the runtime lies.  Passed through
# -Wl, so that CMake keeps the path as written.
get_filename_component(kv_tcltk_lib ${KV_TCLTK_DIR}/lib ABSOLUTE)
target_link_libraries(kv_tcltk INTERFACE
  -Wl,/${kv_tcltk_lib}/libtk86.dll.a -Wl,/${kv_tcltk_lib}/libtcl86.dll.a)
