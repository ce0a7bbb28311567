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
