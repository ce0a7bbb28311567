# wavory_test_properties(<out-var> <source>)
# A test source may ask ctest for a lock with a line
#   // ctest-resource-lock: display
# (tests that read screen pixels or need the one display to themselves); the
# discovered tests of that file then never run at the same time as other
# holders of the lock. Kept in the source so a new test needs no CMake edit.
function(wavory_test_properties out src)
  set(_props)
  file(STRINGS ${src} _locks REGEX "^// ctest-resource-lock: *[A-Za-z0-9_]+")
  foreach(_line IN LISTS _locks)
    string(REGEX REPLACE "^// ctest-resource-lock: *([A-Za-z0-9_]+).*" "\\1" _lock "${_line}")
    list(APPEND _props ${_lock})
  endforeach()
  if(_props)
    set(${out} RESOURCE_LOCK "${_props}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# wavory_label_env_checks(<target> <source> <tier>)
# A test source holding the line
#   // ctest-label: env-check
# checks the toolchain, the build or Wine rather than Wavory: its discovered tests
# get the label `env-check` beside their tier, and the test summary lists them
# apart. Set after discovery (the tests exist only then), from a file that ctest
# includes after the discovered ones; gtest_discover_tests itself would split a
# list-valued LABELS into separate properties.
function(wavory_label_env_checks target src tier)
  file(STRINGS ${src} _lines REGEX "^// ctest-label: *env-check")
  if(NOT _lines)
    return()
  endif()
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_env_check.cmake)
  file(WRITE ${_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${tier};env-check\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()
