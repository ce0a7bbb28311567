# wavory_glob_sources(<out-var> <glob>...)
# Globs with CONFIGURE_DEPENDS so a new .cpp is picked up on the next build
# without editing CMake. A folder that has no sources yet still yields one
# (empty) file, so a library target can always be created.
function(wavory_glob_sources out)
  file(GLOB _srcs CONFIGURE_DEPENDS ${ARGN})
  if(NOT _srcs)
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/wavory_empty.cpp)
    if(NOT EXISTS ${_empty})
      file(WRITE ${_empty} "// Placeholder: this library has no sources yet.\n")
    endif()
    set(_srcs ${_empty})
  endif()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
