# Records what went into a Windows distribution (the last step of the dist
# target of a Windows build):
#
#   cmake -DDIST=... -DSOURCE_DIR=... -DVERSION=... -DTARGET=... -DBUILD_TYPE=...
#         -DCXX=... -DLINKER=... -DCRT=... -DHOST_CACHE=... -DRUNTIME=...
#         -P dist-record.cmake
#
# Writes two files into DIST beside install.exe, which no install list
# names, so the installer neither installs nor needs them:
#   BUILD-INFO  the source commit and its date, the compilers and tools
#               with their exact versions (scripts/toolchain-info.sh), and
#               the Debian source versions of Tcl and Tk with the tools
#               that built the runtime (its own BUILD-INFO);
#   SHA256SUMS  the SHA-256 of every other file of DIST, in the format of
#               sha256sum, which checks them with `sha256sum -c SHA256SUMS`.
# Nothing in either depends on the build's path or time.
include(${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)
set(info_script ${CMAKE_CURRENT_LIST_DIR}/../scripts/toolchain-info.sh)

kv_source_commit(commit ${SOURCE_DIR})
kv_source_date(epoch ${SOURCE_DIR})
set(info "product Kovra ${VERSION}\ntarget ${TARGET}\nsource ${commit}\n")
string(APPEND info "source-date-epoch ${epoch}\nbuild-type ${BUILD_TYPE}\n")

# The host compiler that built mkico and mkdist, when this build made them.
set(host_cxx "")
if(HOST_CACHE AND EXISTS ${HOST_CACHE})
  file(STRINGS ${HOST_CACHE} host_cxx REGEX "^CMAKE_CXX_COMPILER:")
  string(REGEX REPLACE "^[^=]*=" "" host_cxx "${host_cxx}")
endif()
set(tools compiler=${CXX} binutils=${LINKER} crt=${CRT})
if(host_cxx)
  list(APPEND tools host-compiler=${host_cxx})
endif()
execute_process(COMMAND bash ${info_script} ${tools}
  OUTPUT_VARIABLE tool_lines RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dist-record.cmake: ${info_script} failed")
endif()
string(APPEND info "${tool_lines}")

# The runtime's record: its source versions as they are, the rest marked as the runtime's.
if(EXISTS ${RUNTIME}/BUILD-INFO)
  file(STRINGS ${RUNTIME}/BUILD-INFO runtime_lines)
  foreach(line ${runtime_lines})
    if(line MATCHES "^(tcl|tk)8")
      string(APPEND info "${line} (Debian source package)\n")
    elseif(NOT line MATCHES "^host ")
      string(APPEND info "runtime-${line}\n")
    endif()
  endforeach()
else()
  string(APPEND info "tcl/tk runtime without BUILD-INFO (-DKOVRA_TCLTK_DIR)\n")
endif()
file(WRITE ${DIST}/BUILD-INFO "${info}")

file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(name ${files})
  file(SHA256 ${DIST}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
