# Install rules: what `cmake --install` puts under its prefix, and what the
# packages (FsPackage) hold. P is the prefix, LIB the library folder
# (CMAKE_INSTALL_LIBDIR: lib, lib/<multiarch> or an absolute folder).
#
# Linux (GNUInstallDirs):
#   P/include/framescope.h, framescope_platform.h
#   LIB/libframescope.so -> .so.1 -> .so.1.0.0 (or LIB/libframescope.a with
#     FRAMESCOPE_STATIC), LIB/libcorelog.so (the stand-in: a host puts its own
#     in its place; left out with FRAMESCOPE_CORELOG); the library finds it
#     beside itself through RUNPATH $ORIGIN
#   P/bin/framescope (RUNPATH $ORIGIN/<bin to LIB>: runs from the prefix as it is)
#   LIB/cmake/framescope/ (find_package: framescope::framescope)
#   LIB/pkgconfig/framescope.pc (written at install time with the prefix
#     installed to; pkg-config --define-prefix relocates it)
#   P/share/doc/framescope/ README.md, CHANGELOG.md, LICENSE, THIRD-PARTY-NOTICES
#   Binaries stripped, their debug information beside them in <file>.debug
#   (FRAMESCOPE_SPLIT_DEBUG).
# Windows (the SDK zip):
#   bin/framescope.dll, bin/framescope.exe, bin/corelog.dll, stripped, each with
#     its debug information beside it in <file>.debug (.gnu_debuglink)
#   lib/framescope.lib (MSVC), lib/libframescope.dll.a (MinGW), lib/framescope.def
#   lib/cmake/framescope/ (find_package: framescope::framescope, either import
#     library as the consumer's compiler needs)
#   include/framescope.h, include/framescope_platform.h
#   share/doc/framescope/ as on Linux
set(FS_PACKAGE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/framescope")
set(FS_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/framescope")
set(FS_PUBLIC_HEADERS "${PROJECT_SOURCE_DIR}/include/framescope.h"
  "${PROJECT_SOURCE_DIR}/include/framescope_platform.h")
install(FILES ${FS_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES"
  DESTINATION ${FS_DOC_DIR})

# The installed binaries, each with the folder it goes to.
set(FS_INSTALLED_BINARIES "")
if(NOT FRAMESCOPE_STATIC)
  list(APPEND FS_INSTALLED_BINARIES framescope)
endif()
if(NOT FRAMESCOPE_CORELOG)
  list(APPEND FS_INSTALLED_BINARIES framescope_corelog)
endif()
if(TARGET framescope_cli)
  list(APPEND FS_INSTALLED_BINARIES framescope_cli)
endif()

# fs_install_finish(target DESTINATION folder [RPATH build install])
# After the target's file is installed: its run path changed from the build
# tree's to the install tree's, then (FRAMESCOPE_SPLIT_DEBUG) its debug
# information moved to <file>.debug beside it (mode 0644) and the file
# stripped and linked to it (.gnu_debuglink).
# The cross compiler's own objcopy (i686-w64-mingw32-gcc-posix: the one
# beside it named i686-w64-mingw32-objcopy), else the one CMake found.
set(FS_OBJCOPY_NAMES "${CMAKE_OBJCOPY}" objcopy)
if(CMAKE_C_COMPILER MATCHES "^(.*-)gcc(-posix|-win32)?(-[0-9.]+)?$")
  list(INSERT FS_OBJCOPY_NAMES 0 "${CMAKE_MATCH_1}objcopy")
endif()
find_program(FS_OBJCOPY_TOOL NAMES ${FS_OBJCOPY_NAMES})
if(FRAMESCOPE_SPLIT_DEBUG AND NOT FS_OBJCOPY_TOOL)
  message(FATAL_ERROR "FRAMESCOPE_SPLIT_DEBUG needs objcopy (or -DFRAMESCOPE_SPLIT_DEBUG=OFF)")
endif()
# The time objcopy writes into a stripped PE file: SOURCE_DATE_EPOCH where
# the install runs with it set, else the time of the last commit.
set(FS_SOURCE_DATE_EPOCH "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE FS_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
function(fs_install_finish target)
  cmake_parse_arguments(ARG "" "DESTINATION" "RPATH" ${ARGN})
  set(code "unset(FS_OLD_RPATH)\nunset(FS_NEW_RPATH)\nunset(FS_OBJCOPY)\n")
  string(APPEND code "set(FS_FILE \"\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}/$<TARGET_FILE_NAME:${target}>\")\n")
  if(IS_ABSOLUTE "${ARG_DESTINATION}")
    string(APPEND code "set(FS_FILE \"${ARG_DESTINATION}/$<TARGET_FILE_NAME:${target}>\")\n")
  endif()
  if(ARG_RPATH)
    list(GET ARG_RPATH 0 build)
    list(GET ARG_RPATH 1 install)
    string(APPEND code "set(FS_OLD_RPATH \"${build}\")\nset(FS_NEW_RPATH \"${install}\")\n")
  endif()
  if(FRAMESCOPE_SPLIT_DEBUG)
    string(APPEND code "set(FS_OBJCOPY \"${FS_OBJCOPY_TOOL}\")\n"
      "set(FS_SOURCE_DATE_EPOCH \"${FS_SOURCE_DATE_EPOCH}\")\n")
  endif()
  string(APPEND code "include(\"${PROJECT_SOURCE_DIR}/cmake/FsInstallFinish.cmake\")\n")
  install(CODE "${code}")
endfunction()

if(WIN32 AND NOT FRAMESCOPE_STATIC)
  foreach(target IN LISTS FS_INSTALLED_BINARIES)
    install(FILES $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
    fs_install_finish(${target} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  install(FILES "${FS_LIB_DIR}/framescope.lib" "${FS_LIB_DIR}/libframescope.dll.a"
    "${FS_LIB_DIR}/framescope.def" DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The DLL's package is written by hand: CMake's own import library is not
  # the one clients link, and which one they link depends on their compiler.
  set(FS_PACKAGE_TARGETS "${PROJECT_SOURCE_DIR}/cmake/framescopeTargets-windows.cmake")
  install(FILES "${FS_PACKAGE_TARGETS}" DESTINATION ${FS_PACKAGE_CMAKE_DIR}
    RENAME framescopeTargets.cmake)
else()
  # Run paths: set at link time (BUILD_WITH_INSTALL_RPATH) and changed at
  # install time by fs_install_finish, never padded: CMake's own rewriting
  # leaves an empty element at the end of the build tree's run path, which
  # the loader reads as the current folder.
  file(RELATIVE_PATH FS_BIN_TO_LIB "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  file(RELATIVE_PATH FS_BUILD_BIN_TO_LIB "${FS_BIN_DIR}" "${FS_LIB_DIR}")
  file(RELATIVE_PATH FS_BUILD_LIB_TO_CORELOG "${FS_LIB_DIR}" "${FS_CORELOG_DIR}")
  set(FS_RPATH_framescope "$ORIGIN/${FS_BUILD_LIB_TO_CORELOG}" "$ORIGIN")
  set(FS_RPATH_framescope_cli "$ORIGIN/${FS_BUILD_BIN_TO_LIB}" "$ORIGIN/${FS_BIN_TO_LIB}")
  if(FRAMESCOPE_CORELOG)
    set(FS_RPATH_framescope "")  # the host's library: its own build tree's run path
  endif()
  set(FS_DEST_framescope ${CMAKE_INSTALL_LIBDIR})
  set(FS_DEST_framescope_corelog ${CMAKE_INSTALL_LIBDIR})
  set(FS_DEST_framescope_cli ${CMAKE_INSTALL_BINDIR})
  foreach(target IN LISTS FS_INSTALLED_BINARIES)
    set(rpath ${FS_RPATH_${target}})
    if(rpath)
      list(GET rpath 0 build)
      list(GET rpath 1 install)
      # The install tree's run path must fit where the build tree's was.
      string(LENGTH "${build}" build_length)
      string(LENGTH "${install}" install_length)
      if(install_length GREATER build_length)
        set(build "${build}:${install}")
      endif()
      set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${build}")
      set(FS_RPATH_${target} "${build}" "${install}")
    else()
      set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
    endif()
  endforeach()

  set(FS_EXPORTED framescope)
  if(NOT FRAMESCOPE_CORELOG)
    list(APPEND FS_EXPORTED framescope_corelog)
  endif()
  if(FRAMESCOPE_STATIC)
    set(FS_EXPORT_SET framescopeStaticTargets)
    set_target_properties(framescope PROPERTIES EXPORT_NAME framescope_static)
  else()
    set(FS_EXPORT_SET framescopeTargets)
    set_target_properties(framescope PROPERTIES EXPORT_NAME framescope_shared)
  endif()
  install(TARGETS ${FS_EXPORTED} EXPORT ${FS_EXPORT_SET}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(TARGET framescope_cli)
    install(TARGETS framescope_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  foreach(target IN LISTS FS_INSTALLED_BINARIES)
    fs_install_finish(${target} DESTINATION ${FS_DEST_${target}} RPATH ${FS_RPATH_${target}})
  endforeach()
  install(EXPORT ${FS_EXPORT_SET} NAMESPACE framescope:: DESTINATION ${FS_PACKAGE_CMAKE_DIR})

  # pkg-config: written at install time, with the prefix that the install
  # goes to (cmake --install --prefix included), so that pkg-config prepends
  # a sysroot once and filters the system folders; an absolute libdir or
  # includedir stands as it is.
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(FS_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(FS_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(FS_PC_CFLAGS "")
  if(WIN32 AND FRAMESCOPE_STATIC)
    set(FS_PC_CFLAGS " -DFRAMESCOPE_STATIC")
  endif()
  set(FS_PC_PREFIX "@FS_PC_PREFIX@")  # left for the install step
  configure_file("${PROJECT_SOURCE_DIR}/cmake/framescope.pc.in"
    "${PROJECT_BINARY_DIR}/package/framescope.pc.in" @ONLY)
  # Written straight to its place (and to the install manifest), so that
  # installs running side by side share no file. The packages (FsPackage)
  # name the prefix their archive is meant for.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(FS_PC_FILE "${CMAKE_INSTALL_LIBDIR}/pkgconfig/framescope.pc")
  else()
    set(FS_PC_FILE "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/framescope.pc")
  endif()
  install(CODE "
    set(FS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    if(DEFINED ENV{FS_PACKAGE_PREFIX})
      set(FS_PC_PREFIX \"\$ENV{FS_PACKAGE_PREFIX}\")
    endif()
    message(STATUS \"Installing: \$ENV{DESTDIR}${FS_PC_FILE}\")
    configure_file(\"${PROJECT_BINARY_DIR}/package/framescope.pc.in\"
      \"\$ENV{DESTDIR}${FS_PC_FILE}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}${FS_PC_FILE}\")")
endif()

# find_package(framescope 1): framescope::framescope, the shared library or
# (with only the static one installed, or framescope_USE_STATIC set) the static.
include(CMakePackageConfigHelpers)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/framescopeConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/framescopeConfig.cmake" INSTALL_DESTINATION ${FS_PACKAGE_CMAKE_DIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/framescopeConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/framescopeConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/framescopeConfigVersion.cmake" DESTINATION ${FS_PACKAGE_CMAKE_DIR})
