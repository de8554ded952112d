# Off the Mac: every driver source and the module record compiled as a Mac compiles them, once
# against each set of Apple's real kernel headers (the newest, and the oldest system the kext
# is for), into Mach-O objects whose imports the tests hold against that kernel's exports. Each
# set's objects are listed in macho/<set>/objects.txt, beside the Info.plist its build gets.
option(MARVANE_KEXT_MACHO "Compile the driver against Apple's kernel headers and check its imports" ON)
set(macho ${CMAKE_CURRENT_BINARY_DIR}/macho)
set(MARVANE_KEXT_MACHO_DIR ${macho} CACHE INTERNAL "")
set(MARVANE_KEXT_HEADER_SETS macos-kernel-sdk macos-kernel-sdk-10.8 CACHE INTERNAL "")
# Only a clang that honours -fcheck-new compiles the objects the Mac would (clang 14 ignores it).
find_program(MARVANE_CLANG19 NAMES clang++-19)
if(NOT MARVANE_KEXT_MACHO OR NOT MARVANE_CLANG19)
  message(STATUS "MARVANE_KEXT_MACHO is OFF or clang++-19 is missing: the driver is not compiled "
    "against Apple's headers and the tests of its Mach-O objects skip")
  file(REMOVE_RECURSE ${macho})
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/BundleLibraries.cmake)
# The SDK's headers are xnu's own, not yet stripped for Kernel.framework, hence its defines.
set(flags -target x86_64-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET} -x c++ -std=c++20
  ${MARVANE_KERNEL_FLAGS} ${MARVANE_KERNEL_DTOR_FLAGS} -D_OPEN_SOURCE_ -D__OPEN_SOURCE__ -DXNU_PLATFORM_MacOSX
  -I${CMAKE_CURRENT_SOURCE_DIR})
set(all_objects)
foreach(header_set IN LISTS MARVANE_KEXT_HEADER_SETS)
  set(sdk ${PROJECT_SOURCE_DIR}/../shared/${header_set})
  if(NOT IS_DIRECTORY ${sdk}/Headers)
    message(STATUS "No kernel headers at ${sdk}: the tests of its Mach-O objects skip")
    file(REMOVE_RECURSE ${macho}/${header_set})
    continue()
  endif()
  marvane_kext_info_plist(${macho}/${header_set}/Info.plist kernel ${sdk}/Headers ${sdk}/Generated)
  set(objects)
  foreach(source IN LISTS KEXT_SOURCES MARVANE_KEXT_RECORD)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(name MATCHES "^\\.\\.")
      get_filename_component(name ${source} NAME)
    endif()
    set(object ${macho}/${header_set}/${name}.o)
    get_filename_component(directory ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
      COMMAND ${MARVANE_CLANG19} ${flags} -isystem ${sdk}/Headers -isystem ${sdk}/Generated
        -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${name} against the kernel headers of ${header_set} (kernel ${kernel})"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  list(JOIN objects "\n" lines)
  file(GENERATE OUTPUT ${macho}/${header_set}/objects.txt CONTENT "${lines}\n")
  list(APPEND all_objects ${objects})
endforeach()
add_custom_target(marvane_kext_macho ALL DEPENDS ${all_objects})
