# Run by the install step after a binary was installed (fs_install_finish in
# FsInstall.cmake). Set by the caller:
#   FS_FILE                     the installed file (without DESTDIR)
#   FS_OLD_RPATH, FS_NEW_RPATH  its run path in the build tree and here (ELF)
#   FS_OBJCOPY                  to split the debug information off (optional)
#   FS_SOURCE_DATE_EPOCH        the time a stripped PE file gets, unless the
#                               environment's SOURCE_DATE_EPOCH says otherwise
get_filename_component(name "${FS_FILE}" NAME)
get_filename_component(folder "${FS_FILE}" DIRECTORY)
set(FS_FILE "$ENV{DESTDIR}${FS_FILE}")
if(DEFINED FS_NEW_RPATH)
  # The new run path fits in place of the old one (FsInstall makes sure).
  file(RPATH_CHANGE FILE "${FS_FILE}" OLD_RPATH "${FS_OLD_RPATH}" NEW_RPATH "${FS_NEW_RPATH}")
endif()
if(NOT DEFINED FS_OBJCOPY)
  return()
endif()
# Written beside the binary first (objcopy gives it the binary's mode), then
# installed under its name; nothing is shared with another install running.
set(debug "$ENV{DESTDIR}${folder}/${name}.debug-unstripped")
file(REMOVE "${debug}")
execute_process(COMMAND "${FS_OBJCOPY}" --only-keep-debug "${FS_FILE}" "${debug}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy --only-keep-debug ${FS_FILE}: ${status}")
endif()
# A debug file is data: 0644, whatever the binary's mode. (file(INSTALL)
# prepends DESTDIR itself.)
file(INSTALL "${debug}" DESTINATION "${folder}" RENAME "${name}.debug"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${debug}")
set(debug "$ENV{DESTDIR}${folder}/${name}.debug")
# The link holds the debug file's name (no folder) and checksum. objcopy
# stamps a PE file with SOURCE_DATE_EPOCH, or else the current time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT FS_SOURCE_DATE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${FS_SOURCE_DATE_EPOCH}")
endif()
execute_process(COMMAND "${FS_OBJCOPY}" --strip-all "--add-gnu-debuglink=${debug}" "${FS_FILE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy --strip-all ${FS_FILE}: ${status}")
endif()
message(STATUS "Stripped: ${FS_FILE}, debug information in ${name}.debug")
