# Makes the shipped copy of a Windows program (run by the product_tree and
# dist targets of a Windows build):
#
#   cmake -DOBJCOPY=... -DSOURCE_DIR=... -DFROM=FILE -DTO=FILE -DSYMBOLS=DIR
#         -P ship-program.cmake
#
# TO is FROM without symbol table and debug data; those go to
# SYMBOLS/<name of TO>.debug, for crash analysis, and TO names that file
# in a .gnu_debuglink section (name and CRC-32), where debuggers look for
# it.  objcopy writes the PE time stamp of both from SOURCE_DATE_EPOCH,
# set here to the source's date (cmake/source-date.cmake): the same commit
# gives the same bytes at any time.
include(${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)
foreach(arg OBJCOPY SOURCE_DIR FROM TO SYMBOLS)
  if(NOT ${arg})
    message(FATAL_ERROR "ship-program.cmake: -D${arg}= missing")
  endif()
endforeach()
kv_source_date(epoch ${SOURCE_DIR})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

get_filename_component(name ${TO} NAME)
get_filename_component(out_dir ${TO} DIRECTORY)
file(MAKE_DIRECTORY ${SYMBOLS} ${out_dir})
set(debug ${SYMBOLS}/${name}.debug)
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${FROM} ${debug} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ship-program.cmake: could not copy the debug data of ${FROM}")
endif()
execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${FROM} ${TO}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ship-program.cmake: could not strip ${FROM} into ${TO}")
endif()
