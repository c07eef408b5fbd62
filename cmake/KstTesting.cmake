# Test registration for the whole tree: every ctest is added through one of these two calls.
#
# kst_add_gtests(<target> LABELS <label>... [GUI NAME <test>] [TIMEOUT <seconds>]
#                [ENVIRONMENT <var>=<value>...] [RESOURCE_LOCK <name>...])
#   Registers the GoogleTest program <target>. Each of its tests becomes a ctest of its own,
#   named Suite.Test, or Prefix/Suite.Test/Case for a parameterised suite: the case name comes
#   from the suite's name generator, never from a dump of the parameter's bytes. The list is
#   read from the program after every build.
#   With GUI the program runs whole as the one ctest <test> on a private virtual desktop
#   (scripts/with-desktop.sh), so that all its tests share one X server.
#
# kst_add_test(NAME <test> COMMAND <program> [<arg>...] LABELS <label>... [GUI]
#              [TIMEOUT <seconds>] [ENVIRONMENT <var>=<value>...] [RESOURCE_LOCK <name>...])
#   A program or test script whose exit status is the result; GUI runs it on a private virtual
#   desktop. <program> may be a target name or a path.
#
# RESOURCE_LOCK names a resource the test holds alone: ctest runs the tests that share a name
# one at a time. Benchmarks are never registered: they are programs under bench/.

include_guard(GLOBAL)
include(GoogleTest)

set(KST_WITH_DESKTOP ${CMAKE_CURRENT_LIST_DIR}/../scripts/with-desktop.sh)
cmake_path(NORMAL_PATH KST_WITH_DESKTOP)

# Listing the tests of a program that starts JUCE or a server can take a while on a busy machine.
set(KST_GTEST_DISCOVERY_TIMEOUT 60)
set(KST_GUI_TEST_PROCESSORS 3)

# Sets the shared properties of the calling function's parsed arguments on the test `name`.
function(kst_set_test_properties name)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  if(DEFINED ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  # A desktop test keeps its X server, window manager, panel and programs busy at once, and
  # clicks and waits go wrong when they are starved: it counts as several processors, so
  # ctest --parallel N runs only a few of them side by side.
  if(ARG_GUI)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${KST_GUI_TEST_PROCESSORS})
  endif()
endfunction()

function(kst_test_check_arguments fn)
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${fn}: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "${fn}: LABELS is required")
  endif()
endfunction()

function(kst_add_gtests target)
  cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT" "LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  kst_test_check_arguments(kst_add_gtests)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kst_add_gtests: ${target} is not a target")
  endif()
  if(ARG_GUI)
    if(NOT ARG_NAME)
      message(FATAL_ERROR "kst_add_gtests(${target} GUI): NAME is required")
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${KST_WITH_DESKTOP} $<TARGET_FILE:${target}>)
    kst_set_test_properties(${ARG_NAME})
    return()
  endif()
  if(ARG_NAME)
    message(FATAL_ERROR "kst_add_gtests(${target}): NAME is only for GUI programs")
  endif()

  # gtest_discover_tests passes its PROPERTIES on as one flat list: a property holds one value.
  set(props LABELS ${ARG_LABELS})
  if(DEFINED ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  foreach(p ENVIRONMENT RESOURCE_LOCK)
    if(ARG_${p})
      list(APPEND props ${p} ${ARG_${p}})
    endif()
  endforeach()
  foreach(p LABELS ENVIRONMENT RESOURCE_LOCK)
    list(LENGTH ARG_${p} n)
    if(n GREATER 1)
      message(FATAL_ERROR "kst_add_gtests(${target}): one ${p} value only for discovered tests")
    endif()
  endforeach()

  # Parameterised cases are named by their suites' name generators; NO_PRETTY_VALUES keeps the
  # printed parameter (bytes that change from one build to the next) out of the names.
  gtest_discover_tests(${target}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT ${KST_GTEST_DISCOVERY_TIMEOUT}
    PROPERTIES ${props})
endfunction()

function(kst_add_test)
  cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  kst_test_check_arguments(kst_add_test)
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "kst_add_test: NAME and COMMAND are required")
  endif()
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  if(ARG_GUI)
    add_test(NAME ${ARG_NAME} COMMAND ${KST_WITH_DESKTOP} ${program} ${ARG_COMMAND})
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${program} ${ARG_COMMAND})
  endif()
  kst_set_test_properties(${ARG_NAME})
endfunction()
