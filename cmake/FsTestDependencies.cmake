# What the tests need beyond the library's own build: GoogleTest's sources
# (built with each preset's compiler); the benchmarks need Google Benchmark
# and OpenSSL as well. Tests that nobody asked for (FRAMESCOPE_BUILD_TESTS
# left to its default) are left out, with a message, where a dependency is
# missing; asked for, a missing dependency stops the configure.
set(FS_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(FS_TESTS_BY_DEFAULT)
  set(FS_TEST_DEPENDENCY_MODE QUIET)
else()
  set(FS_TEST_DEPENDENCY_MODE REQUIRED)
endif()

if(FRAMESCOPE_BUILD_TESTS AND NOT EXISTS "${FS_GTEST_SOURCE_DIR}/CMakeLists.txt")
  string(CONCAT FS_MISSING "no GoogleTest sources in ${FS_GTEST_SOURCE_DIR} (Debian: googletest;"
    " or -DFS_GTEST_SOURCE_DIR=<folder>)")
  if(FS_TESTS_BY_DEFAULT)
    message(STATUS "framescope: tests not built: ${FS_MISSING}")
    set(FRAMESCOPE_BUILD_TESTS OFF)
  else()
    message(FATAL_ERROR "framescope: FRAMESCOPE_BUILD_TESTS=ON, but ${FS_MISSING}")
  endif()
endif()
