# Install rules: what `cmake --install` puts under its prefix, and what the
# packages (FsPackage) hold.
#
# Linux (GNUInstallDirs):
#   include/framescope.h, include/framescope_platform.h
#   lib/libframescope.so -> .so.1 -> .so.1.0.0, lib/libcorelog.so (the stand-in:
#     a host puts its own in its place), both finding each other through
#     RUNPATH $ORIGIN
#   bin/framescope (RUNPATH $ORIGIN/../lib: runs from the prefix as it is)
#   lib/cmake/framescope/ (find_package, target framescope::framescope)
#   lib/pkgconfig/framescope.pc (relocatable through ${pcfiledir})
#   share/doc/framescope/README.md, CHANGELOG.md
# Windows (the SDK zip):
#   bin/framescope.dll, bin/framescope.exe, bin/corelog.dll, stripped, each with
#     its debug information beside it in <file>.debug (.gnu_debuglink)
#   lib/framescope.lib (MSVC), lib/libframescope.dll.a (MinGW), lib/framescope.def
#   include/framescope.h, include/framescope_platform.h
#   README.md, CHANGELOG.md
set(FS_PACKAGE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/framescope")
set(FS_PUBLIC_HEADERS "${PROJECT_SOURCE_DIR}/include/framescope.h"
  "${PROJECT_SOURCE_DIR}/include/framescope_platform.h")
set(FS_DOCS "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md")

install(FILES ${FS_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  install(FILES $<TARGET_FILE:framescope> $<TARGET_FILE:corelog> DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET framescope_cli)
    install(FILES $<TARGET_FILE:framescope_cli> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES "${FS_LIB_DIR}/framescope.lib" "${FS_LIB_DIR}/libframescope.dll.a"
    "${FS_LIB_DIR}/framescope.def" DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${FS_DOCS} DESTINATION .)

  # Stripped binaries, their debug information kept beside them: objcopy
  # writes <file>.debug, strips <file> and links it to <file>.debug by name
  # and checksum (.gnu_debuglink), where a debugger looks for it.
  string(REGEX REPLACE "gcc(-posix)?$" "objcopy" FS_OBJCOPY "${CMAKE_C_COMPILER}")
  find_program(FS_OBJCOPY_PROGRAM NAMES "${FS_OBJCOPY}" i686-w64-mingw32-objcopy REQUIRED)
  set(FS_STRIPPED framescope.dll corelog.dll)
  if(TARGET framescope_cli)
    list(APPEND FS_STRIPPED framescope.exe)
  endif()
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    foreach(name ${FS_STRIPPED})
      execute_process(WORKING_DIRECTORY \"\${bin}\" COMMAND_ERROR_IS_FATAL ANY
        COMMAND \"${FS_OBJCOPY_PROGRAM}\" --only-keep-debug \${name} \${name}.debug)
      execute_process(WORKING_DIRECTORY \"\${bin}\" COMMAND_ERROR_IS_FATAL ANY
        COMMAND \"${FS_OBJCOPY_PROGRAM}\" --strip-all --add-gnu-debuglink=\${name}.debug \${name})
      message(STATUS \"Stripped: \${bin}/\${name}, debug information in \${name}.debug\")
    endforeach()")
  return()
endif()

# The library and the stand-in find each other beside themselves; the tool
# finds both in ../lib. Nothing else needs to be set to run from the prefix.
file(RELATIVE_PATH FS_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(framescope corelog PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS framescope EXPORT framescopeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS corelog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET framescope_cli)
  set_target_properties(framescope_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${FS_BIN_TO_LIB}")
  install(TARGETS framescope_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${FS_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# find_package(framescope 1): the exported target framescope::framescope.
include(CMakePackageConfigHelpers)
install(EXPORT framescopeTargets NAMESPACE framescope:: DESTINATION ${FS_PACKAGE_CMAKE_DIR})
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/framescopeConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/framescopeConfig.cmake" INSTALL_DESTINATION ${FS_PACKAGE_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/framescopeConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/framescopeConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/framescopeConfigVersion.cmake" DESTINATION ${FS_PACKAGE_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own folder, so the
# installed tree can be moved.
file(RELATIVE_PATH FS_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" FS_PC_TO_PREFIX "${FS_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/framescope.pc.in" "${PROJECT_BINARY_DIR}/package/framescope.pc"
  @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/framescope.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
