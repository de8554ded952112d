# On a Mac: Marvane.kext, the driver linked as the kernel's loader wants it, beside its Info.plist.
# Needs Xcode or its command-line tools (the macOS SDK's Kernel.framework and libkmod).
set(sysroot ${CMAKE_OSX_SYSROOT})
if(NOT IS_DIRECTORY "${sysroot}")
  execute_process(COMMAND xcrun --sdk macosx --show-sdk-path OUTPUT_VARIABLE sysroot
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(kernel_headers ${sysroot}/System/Library/Frameworks/Kernel.framework/Headers)
if(NOT IS_DIRECTORY ${kernel_headers})
  message(FATAL_ERROR "${kernel_headers} is missing: install Xcode or its command-line tools")
endif()
set(bundle ${CMAKE_BINARY_DIR}/Marvane.kext)

# The driver's sources and its record, compiled alike; the record is linked apart because the
# kext's link line puts it between the two libkmods.
add_library(marvane_kext_record OBJECT ${MARVANE_KEXT_RECORD})
add_executable(Marvane ${KEXT_SOURCES})
foreach(target marvane_kext_record Marvane)
  target_compile_options(${target} PRIVATE ${MARVANE_KERNEL_FLAGS})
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
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/Info.plist ${bundle}/Contents/Info.plist
  VERBATIM)
