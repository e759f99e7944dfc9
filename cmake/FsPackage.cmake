# Packages of the install layout (FsInstall): `cmake --build --preset win32
# --target package` writes framescope-<version>-win32.zip into the build
# folder, the Linux presets a framescope-<version>-linux-<arch>.tar.gz. Each
# archive holds one folder named like the archive.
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
endif()
set(CPACK_PACKAGE_NAME framescope)
set(CPACK_PACKAGE_VENDOR "framescope project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "framescope-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
