# Packages of the install layout (FsInstall): `cmake --build --preset win32
# --target package` writes framescope-<version>-win32.zip into the build
# folder, the Linux presets a framescope-<version>-linux-<arch>.tar.gz. Each
# archive holds one folder named like the archive.
#
# Reproducible: no file of the archive names the build folder (import
# libraries are written from their own folder, source and build paths are
# mapped away in the debug information), and every entry's time is
# SOURCE_DATE_EPOCH; where that is not set, the time of the last commit.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME linux-i386)
  else()
    set(CPACK_SYSTEM_NAME linux-x86_64)
  endif()
  if(FRAMESCOPE_STATIC)
    string(APPEND CPACK_SYSTEM_NAME "-static")
  endif()
endif()
set(CPACK_PACKAGE_NAME framescope)
set(CPACK_PACKAGE_VENDOR "the framescope authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "framescope-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_SOURCE_GENERATOR "")

# Read by cpack before it installs: the entries' time, and the prefix that
# the archive's pkg-config file names (pkg-config --define-prefix relocates
# it to wherever the archive is unpacked).
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/package/CPackProjectConfig.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT \"${FS_SOURCE_DATE_EPOCH}\" STREQUAL \"\")
  set(ENV{SOURCE_DATE_EPOCH} \"${FS_SOURCE_DATE_EPOCH}\")
endif()
set(ENV{FS_PACKAGE_PREFIX} \"/usr/local\")
")
include(CPack)
