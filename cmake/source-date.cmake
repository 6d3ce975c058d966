# What a build records of its sources, for the scripts of a Windows release
# (cmake/ship-program.cmake, cmake/dist-record.cmake), evaluated when they
# run, so that a commit made since the configuration counts.
#
# kv_source_date(VAR DIR): the time stamp, in seconds since 1970, that a
# build of the sources in DIR writes wherever one must be written (the PE
# header of a program or DLL).  SOURCE_DATE_EPOCH when it is set, as the
# reproducible-builds conventions ask; else the time of the commit checked
# out in DIR; else, outside git, the modification time of DIR/CMakeLists.txt,
# which an unpacked source archive keeps from the archive.
function(kv_source_date var dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a count of seconds, not '$ENV{SOURCE_DATE_EPOCH}'")
    endif()
    set(${var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND git -C ${dir} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${dir}/CMakeLists.txt epoch "%s" UTC)
  endif()
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()

# kv_source_commit(VAR DIR): the commit checked out in DIR, with
# " (with uncommitted changes)" when the tree differs from it, or
# "none (not a git checkout)".
function(kv_source_commit var dir)
  execute_process(COMMAND git -C ${dir} rev-parse HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(${var} "none (not a git checkout)" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND git -C ${dir} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes ERROR_QUIET)
  if(changes)
    string(APPEND commit " (with uncommitted changes)")
  endif()
  set(${var} ${commit} PARENT_SCOPE)
endfunction()
