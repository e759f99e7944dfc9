# fs_add_version_resource(target FILE_TYPE VFT_DLL|VFT_APP DESCRIPTION text)
# Gives a Windows binary its VERSIONINFO resource, with the project's version
# (project(VERSION) is the one place the version is written) and the
# copyright line of LICENSE.
set(FS_COPYRIGHT "Copyright (c) 2026 the framescope authors. MIT License.")
function(fs_add_version_resource target)
  cmake_parse_arguments(ARG "" "FILE_TYPE;DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(FS_RC_FILETYPE ${ARG_FILE_TYPE})
  set(FS_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(FS_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  set(FS_RC_FILENAME "$<TARGET_FILE_NAME:${target}>")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}.in" @ONLY)
  file(GENERATE OUTPUT "${rc}" INPUT "${rc}.in")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
