# Keeps the help chapters' text of one platform: cmake -DDOC_DIR=...
# -DPLATFORM=Windows|Linux -P platform-docs.cmake, or include() with both
# set.  In DOC_DIR's .txt files a line that begins with "[windows] " or
# "[linux] " belongs to that platform's product only: the lines of
# PLATFORM keep their text without the mark, the others go.  The first
# line, a chapter's title, is never marked.
string(TOLOWER "${PLATFORM}" kv_mine)
if(kv_mine STREQUAL "windows")
  set(kv_other linux)
else()
  set(kv_mine linux)
  set(kv_other windows)
endif()
file(GLOB kv_docs ${DOC_DIR}/*.txt)
foreach(kv_doc ${kv_docs})
  file(READ ${kv_doc} kv_text)
  string(REGEX REPLACE "\n\\[${kv_other}\\] [^\n]*" "" kv_text "${kv_text}")
  string(REPLACE "\n[${kv_mine}] " "\n" kv_text "${kv_text}")
  file(WRITE ${kv_doc} "${kv_text}")
endforeach()
