# Helpers that register each test executable with CTest.

set(KEYLINE_QTTEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KeylineQtTestList.cmake)

# The Qt tests' runtime folder (XDG_RUNTIME_DIR): Qt takes it only if no one else may enter it.
set(KEYLINE_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${KEYLINE_TEST_RUNTIME_DIR})
file(CHMOD ${KEYLINE_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# A run under LeakSanitizer (-fsanitize=address) reports what outside libraries keep until exit;
# those reports are suppressed by name in tests/sanitizer/lsan.supp, so that a sanitizer run of the
# suite stays green and any leak of ours still fails it. Without the sanitizer it is not read.
# It goes in through ENVIRONMENT_MODIFICATION, a property of its own, so that it never has to share
# a list with a test's ENV entries.
set(KEYLINE_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0")
set(KEYLINE_LSAN_ENV "LSAN_OPTIONS=set:${KEYLINE_LSAN_OPTIONS}")

# keyline_gtest(NAME sources... [LIBS libs...] [ENV VAR=value...]): a GoogleTest program for Qt-free code.
# ENV adds to the environment each case starts with. Tests set their environment there, never with
# setenv() at run time: another thread (Qt Test's watchdog, a sound-server client) may be reading it.
function(keyline_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The discovered cases' properties pass through generated scripts that split every list, so
  # a GoogleTest program takes one ENV entry. These programs are Qt-free and need nothing else.
  list(LENGTH T_ENV n_env)
  if(n_env GREATER 1)
    message(FATAL_ERROR "keyline_gtest(${name}): one ENV entry at most")
  endif()
  # Every GoogleTest program is also part of `keyline_gtests`, and its cases carry the label
  # "gtest": CI builds and runs just these once more under the sanitizers.
  if(NOT TARGET keyline_gtests)
    add_custom_target(keyline_gtests)
  endif()
  add_dependencies(keyline_gtests ${name})
  set(props TIMEOUT ${T_TIMEOUT} LABELS gtest ENVIRONMENT_MODIFICATION ${KEYLINE_LSAN_ENV})
  if(T_ENV)
    list(APPEND props ENVIRONMENT ${T_ENV})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

# keyline_qttest(NAME sources... [LIBS libs...] [TIMEOUT s] [LOCK name] [WRAPPER command] [ENV VAR=value...]):
# a Qt Test program (widgets on the offscreen platform). LOCK names a resource its cases never share
# with another test's at the same time; WRAPPER runs each case through a command (a private X server).
# Each test function becomes its own CTest case, so a failure names itself.
function(keyline_qttest name)
  cmake_parse_arguments(T "" "TIMEOUT;LOCK;WRAPPER" "LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Qt6::Test keyline_shell keyline_test_support ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  # Tests that talk to the SDR programs' ports (8062..8065 on 127.0.0.1) would hear each other's
  # datagrams, so they never run at the same time.
  set(lock "")
  foreach(src ${T_UNPARSED_ARGUMENTS})
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${src} text)
    if(text MATCHES "Form_Load|LinkStart|LinkSelectSdr|ReportPtt|kFirstSdrPort|806[2-5]")
      set(lock keyline_sdr_ports)
    endif()
  endforeach()
  if(T_LOCK)
    list(APPEND lock ${T_LOCK})
  endif()
  # Qt wants a runtime folder; with none in the environment it makes /tmp/runtime-$USER and leaves
  # it there. The tests get one of their own in the build folder.
  set(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${KEYLINE_TEST_RUNTIME_DIR} ${T_ENV})
  # Each test function becomes its own CTest case, so a failure names itself. The program lists
  # its functions itself (-functions) once it is built; CTest reads that list when it runs.
  set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXE=$<TARGET_FILE:${name}> -DOUT=${cases_file}
            -P ${KEYLINE_QTTEST_LIST_SCRIPT}
    BYPRODUCTS ${cases_file} VERBATIM)
  set(wrapper "")
  if(T_WRAPPER)
    set(wrapper "\"${T_WRAPPER}\"")
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  file(GENERATE OUTPUT ${ctest_file} CONTENT "\
if(EXISTS \"${cases_file}\")
  include(\"${cases_file}\")
  foreach(c \${KEYLINE_QT_CASES})
    add_test(${name}.\${c} ${wrapper} \"$<TARGET_FILE:${name}>\" \${c})
    set_tests_properties(${name}.\${c} PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT \"${env}\" ENVIRONMENT_MODIFICATION \"${KEYLINE_LSAN_ENV}\"
      RESOURCE_LOCK \"${lock}\")
  endforeach()
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
