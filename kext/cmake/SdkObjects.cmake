# Off the Mac: every driver source and the module record compiled as a Mac compiles them, against
# Apple's real kernel headers, into Mach-O objects whose imports the tests hold against the
# kernel's exports. The list of objects goes to MARVANE_KEXT_MACHO_LIST for the tests.
set(sdk ${PROJECT_SOURCE_DIR}/../shared/macos-kernel-sdk)
set(list ${CMAKE_CURRENT_BINARY_DIR}/macho/objects.txt)
set(MARVANE_KEXT_MACHO_LIST ${list} CACHE INTERNAL "")
find_program(MARVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT IS_DIRECTORY ${sdk}/Headers OR NOT MARVANE_CLANGXX)
  message(STATUS "No kernel SDK at ${sdk} or no clang++: the driver is not compiled against "
    "Apple's headers and the tests of its Mach-O objects skip")
  file(REMOVE ${list})
  return()
endif()

# The SDK's headers are xnu's own, not yet stripped for Kernel.framework, hence its defines;
# clang 14's assembler lacks the trap that the string checks inline.
set(flags -target x86_64-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET} -x c++ -std=c++20
  ${MARVANE_KERNEL_FLAGS} -D_OPEN_SOURCE_ -D__OPEN_SOURCE__ -DXNU_PLATFORM_MacOSX -D_FORTIFY_SOURCE=0
  -I${CMAKE_CURRENT_SOURCE_DIR} -isystem ${sdk}/Headers -isystem ${sdk}/Generated)
set(objects)
foreach(source IN LISTS KEXT_SOURCES MARVANE_KEXT_RECORD)
  file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${source})
  if(name MATCHES "^\\.\\.")
    get_filename_component(name ${source} NAME)
  endif()
  set(object ${CMAKE_CURRENT_BINARY_DIR}/macho/${name}.o)
  get_filename_component(directory ${object} DIRECTORY)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${MARVANE_CLANGXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} against the kernel SDK"
    VERBATIM)
  list(APPEND objects ${object})
endforeach()
add_custom_target(marvane_kext_macho ALL DEPENDS ${objects})
list(JOIN objects "\n" lines)
file(GENERATE OUTPUT ${list} CONTENT "${lines}\n")
