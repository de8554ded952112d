# On a Mac: Marvane.kext, the driver linked as the kernel's loader wants it, beside its Info.plist.
# Needs Xcode or its command-line tools (the macOS SDK's Kernel.framework and libkmod).
# MARVANE_KERNEL_HEADERS picks the kernel headers, one or more directories laid out as
# Kernel.framework/Headers; the kext then runs on that kernel and later ones (see BundleLibraries).
set(MARVANE_KERNEL_HEADERS "" CACHE STRING
  "Kernel headers to compile against (directories); empty: the macOS SDK of the installed Xcode")
set(kernel_options)
if(MARVANE_KERNEL_HEADERS)
  set(kernel_headers ${MARVANE_KERNEL_HEADERS})
  # Headers taken from xnu's sources, not yet stripped for Kernel.framework, need these.
  set(kernel_options -D_OPEN_SOURCE_ -D__OPEN_SOURCE__ -DXNU_PLATFORM_MacOSX)
else()
  set(sysroot ${CMAKE_OSX_SYSROOT})
  if(NOT IS_DIRECTORY "${sysroot}")
    execute_process(COMMAND xcrun --sdk macosx --show-sdk-path OUTPUT_VARIABLE sysroot
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(kernel_headers ${sysroot}/System/Library/Frameworks/Kernel.framework/Headers)
endif()
foreach(directory IN LISTS kernel_headers)
  if(NOT IS_DIRECTORY ${directory})
    message(FATAL_ERROR "${directory} is missing: install Xcode or its command-line tools, "
      "or set MARVANE_KERNEL_HEADERS to existing directories")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/BundleLibraries.cmake)
marvane_kext_info_plist(${CMAKE_CURRENT_BINARY_DIR}/Info.plist kernel ${kernel_headers})
message(STATUS "Marvane.kext: kernel headers ${kernel_headers}; it asks for kernel ${kernel} or later")

# A compiler that lowers global destructors through __cxa_atexit knows the flag that stops it;
# an older one does neither.
include(CheckCXXSourceCompiles)
list(JOIN MARVANE_KERNEL_DTOR_FLAGS " " CMAKE_REQUIRED_FLAGS)
check_cxx_source_compiles("int main() { return 0; }" MARVANE_KEXT_DTOR_FLAGS_KNOWN)
if(MARVANE_KEXT_DTOR_FLAGS_KNOWN)
  list(APPEND kernel_options "SHELL:${CMAKE_REQUIRED_FLAGS}")
endif()
unset(CMAKE_REQUIRED_FLAGS)
set(bundle ${CMAKE_BINARY_DIR}/Marvane.kext)

# The driver's sources and its record, compiled alike; the record is linked apart because the
# kext's link line puts it between the two libkmods.
add_library(marvane_kext_record OBJECT ${MARVANE_KEXT_RECORD})
add_executable(Marvane ${KEXT_SOURCES})
foreach(target marvane_kext_record Marvane)
  target_compile_options(${target} PRIVATE ${MARVANE_KERNEL_FLAGS} ${kernel_options})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${target} SYSTEM PRIVATE ${kernel_headers})
endforeach()

# A kext has no install names to pad for, which CMake asks of every Mach-O program.
set(CMAKE_CXX_LINK_FLAGS "")
target_link_options(Marvane PRIVATE -nostdlib -Xlinker -kext)
# CMake moves a plain object ahead of every library; handed over as a linker option it stays
# where the link line needs it.
target_link_libraries(Marvane PRIVATE kmodc++ -Wl,$<TARGET_OBJECTS:marvane_kext_record> kmod cc_kext)
add_dependencies(Marvane marvane_kext_record)
set_target_properties(Marvane PROPERTIES
  LINK_DEPENDS $<TARGET_OBJECTS:marvane_kext_record>
  RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
add_custom_command(TARGET Marvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Info.plist ${bundle}/Contents/Info.plist
  VERBATIM)
