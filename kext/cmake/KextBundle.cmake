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
set(arch_flags -arch x86_64 -mmacosx-version-min=${CMAKE_OSX_DEPLOYMENT_TARGET} -isysroot ${sysroot})
set(include_flags -I${CMAKE_CURRENT_SOURCE_DIR} -isystem ${kernel_headers})

# The record is compiled apart because the loader's link line puts it between the two libkmods.
set(record_object ${CMAKE_CURRENT_BINARY_DIR}/Marvane_info.o)
add_custom_command(OUTPUT ${record_object}
  COMMAND ${CMAKE_CXX_COMPILER} ${arch_flags} -std=c++20 ${MARVANE_KERNEL_FLAGS} ${include_flags}
    -c ${MARVANE_KEXT_RECORD} -o ${record_object}
  DEPENDS ${MARVANE_KEXT_RECORD}
  VERBATIM)
add_custom_target(marvane_kext_record DEPENDS ${record_object})

add_executable(Marvane ${KEXT_SOURCES})
add_dependencies(Marvane marvane_kext_record)
target_compile_options(Marvane PRIVATE ${MARVANE_KERNEL_FLAGS})
target_include_directories(Marvane PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(Marvane SYSTEM PRIVATE ${kernel_headers})
target_link_options(Marvane PRIVATE -nostdlib -Xlinker -kext)
target_link_libraries(Marvane PRIVATE -lkmodc++ ${record_object} -lkmod -lcc_kext)
set_target_properties(Marvane PROPERTIES
  OSX_ARCHITECTURES x86_64
  LINK_DEPENDS ${record_object}
  RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
add_custom_command(TARGET Marvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/Info.plist ${bundle}/Contents/Info.plist
  VERBATIM)
