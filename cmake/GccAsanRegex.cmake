# GCC 12 with AddressSanitizer at -O2 reports libstdc++'s own regex compiler as reading the
# std::function members of a state before they are set (_NFA::_M_insert_subexpr_begin and _end):
# a false positive wholly inside the library, which GCC's rule for system headers lets through.
# The sources of the given targets that include <regex> read it first, under a pragma that
# ignores that one warning in the regex headers alone; their own code keeps every warning.
function(marvane_read_regex_first)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gcc_asan_regex.h)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE path)
      if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} uses REGEX "^#include <regex>")
      if(uses)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -include ${header})
      endif()
    endforeach()
  endforeach()
endfunction()
