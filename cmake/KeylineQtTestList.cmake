# Run after a Qt Test program is built: asks the program for its own test functions (-functions)
# and writes them as a CMake list that the program's CTest file reads, one CTest case each.
#   cmake -DTEST_EXE=... -DOUT=... -P KeylineQtTestList.cmake
# -functions makes the test object and then exit()s without destroying it, so a temporary folder
# the object holds would stay behind: the program gets a temporary folder of its own here,
# removed afterwards, and a runtime folder of its own for Qt.
set(scratch ${OUT}.tmp)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/tmp ${scratch}/runtime)
file(CHMOD ${scratch}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen TMPDIR=${scratch}/tmp XDG_RUNTIME_DIR=${scratch}/runtime
          ${TEST_EXE} -functions
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 30)
file(REMOVE_RECURSE ${scratch})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} -functions failed (${rc}):\n${out}${err}")
endif()
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z_0-9]*\\(\\)" lines "${out}")
set(cases "")
foreach(l ${lines})
  string(REGEX REPLACE "^\n?([A-Za-z_0-9]+)\\(\\)$" "\\1" c "${l}")
  list(APPEND cases ${c})
endforeach()
if(NOT cases)
  message(FATAL_ERROR "${TEST_EXE} -functions listed no test function:\n${out}${err}")
endif()
file(WRITE ${OUT}.new "set(KEYLINE_QT_CASES ${cases})\n")
file(RENAME ${OUT}.new ${OUT})
