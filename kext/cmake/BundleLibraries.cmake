# The kext's Info.plist for one set of kernel headers. A kext links against the class layouts
# of the headers it is compiled with, so it runs on that kernel and later ones; it asks for the
# kernel programming interfaces at the version of those headers, so that an older kernel
# refuses it by version, with the loader's message, instead of by a missing symbol. The
# families (IOACPIFamily, IOHIDFamily) keep the versions of kext/Info.plist: their
# compatible versions, which every release has.
#
# marvane_kext_info_plist(<output> <kernel version variable> <header directory>...)
function(marvane_kext_info_plist output version_variable)
  set(version_header)
  foreach(directory IN LISTS ARGN)
    if(EXISTS ${directory}/libkern/version.h)
      set(version_header ${directory}/libkern/version.h)
      break()
    endif()
  endforeach()
  if(NOT version_header)
    message(FATAL_ERROR "No libkern/version.h in ${ARGN}: cannot tell which kernel these headers are for")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_header})
  file(STRINGS ${version_header} major REGEX "^#define[ \t]+VERSION_MAJOR[ \t]+[0-9]+")
  string(REGEX REPLACE ".*VERSION_MAJOR[ \t]+([0-9]+).*" "\\1" major "${major}")
  if(NOT major MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${version_header} has no VERSION_MAJOR")
  endif()

  file(READ ${PROJECT_SOURCE_DIR}/kext/Info.plist plist)
  string(REGEX REPLACE "(<key>com\\.apple\\.kpi\\.[a-z]+</key>[ \t\r\n]*<string>)[^<]*(</string>)"
    "\\1${major}.0\\2" plist "${plist}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${plist}" @ONLY)
  set(${version_variable} ${major}.0 PARENT_SCOPE)
endfunction()
