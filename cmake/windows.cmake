# Settings of every Windows build (included by the top-level CMakeLists.txt).
#
# The processor that the programs' manifests name.  And a release that is
# the same bytes from any checkout, at any path and time, and ships no
# debug data: the build type is Release (the top-level default here), the
# code is compiled with debug data all the same, which the shipped copies
# leave in ${PROJECT_BINARY_DIR}/symbols (cmake/ship-program.cmake, run by
# product/CMakeLists.txt), and the compilers write the source and build
# folders as /kovra/src and /kovra/build, so that neither the debug data
# nor the debug link's CRC of it depends on where the checkout lies.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KV_MANIFEST_ARCH amd64)
else()
  set(KV_MANIFEST_ARCH X86)
endif()

# C and C++ only: the resource compiler takes none of these.  The later
# map wins where both apply (a build folder inside the sources).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-g>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/kovra/src>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=/kovra/build>")

set(KV_SYMBOLS_DIR ${PROJECT_BINARY_DIR}/symbols)
# ${KV_SHIP} -DFROM=FILE -DTO=FILE -P ${KV_SHIP_SCRIPT}: the shipped copy of a program or DLL.
set(KV_SHIP ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DSYMBOLS=${KV_SYMBOLS_DIR})
set(KV_SHIP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/ship-program.cmake)
