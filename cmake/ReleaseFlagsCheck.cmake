# Checks zid_release_flags against a table of given and expected flags.
#   cmake -P ReleaseFlagsCheck.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseFlags.cmake)
cmake_minimum_required(VERSION 3.25)
set(cases
  "-O3 -DNDEBUG|-O2"
  "|-O2"
  "-O1 -g|-O1 -g"
  "-O1|-O1"
  "-O2 -DNDEBUG|-O2"
  "-DNDEBUG -O1 -g|-O1 -g")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  zid_release_flags("${given}" got)
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "release flags \"${given}\" gave \"${got}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
