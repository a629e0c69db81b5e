# Writes the simple case folding of Unicode (status C and S of the Unicode
# Character Database's CaseFolding.txt) as C++ table rows {from, to}, in code
# point order. Run in script mode:
#   cmake -DINPUT=.../CaseFolding.txt -DOUTPUT=.../case_folding.inc -P CaseFolding.cmake
file(STRINGS "${INPUT}" lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
file(STRINGS "${INPUT}" version LIMIT_COUNT 1)
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  string(APPEND rows "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 1000)
  message(FATAL_ERROR "${INPUT}: only ${count} simple case foldings found")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${version}\n"
  "// Simple case folding (statuses C and S), ${count} rows in code point order.\n"
  "${rows}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
