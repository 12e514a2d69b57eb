# The compiler flags of a Release build, from the flags the cache holds.
# Asserts stay on in every build: CMake's own default ("-O3 -DNDEBUG") and an
# empty value become "-O2"; flags given on the command line (make
# test-sanitize and the fuzz build give "-O1 -g") are kept, with only
# -DNDEBUG taken out of them.
function(zid_release_flags given out)
  string(STRIP "${given}" flags)
  if(flags STREQUAL "" OR flags STREQUAL "-O3 -DNDEBUG")
    set(flags "-O2")
  endif()
  string(REGEX REPLACE "(^| )-DNDEBUG( |$)" " " flags "${flags}")
  string(REGEX REPLACE "  +" " " flags "${flags}")
  string(STRIP "${flags}" flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
