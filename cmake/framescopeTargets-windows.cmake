# framescope::framescope_shared for the Windows SDK: bin/framescope.dll, and
# the import library that the consumer's compiler links: lib/framescope.lib
# for MSVC and compilers that follow it (clang-cl), lib/libframescope.dll.a
# for MinGW. Both bind the decorated stdcall names to the plain exports.
if(TARGET framescope::framescope_shared)
  return()
endif()
get_filename_component(fs_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(fs_implib "${fs_prefix}/lib/framescope.lib")
else()
  set(fs_implib "${fs_prefix}/lib/libframescope.dll.a")
endif()
add_library(framescope::framescope_shared SHARED IMPORTED)
set_target_properties(framescope::framescope_shared PROPERTIES
  IMPORTED_LOCATION "${fs_prefix}/bin/framescope.dll"
  IMPORTED_IMPLIB "${fs_implib}"
  INTERFACE_INCLUDE_DIRECTORIES "${fs_prefix}/include")
unset(fs_implib)
unset(fs_prefix)
