# Settings shared by every target of the project.

# Output folders: the library (lib/ holds the product alone), the tool (bin/),
# the host-logging stand-in and the tests each get their own, so a test can put
# a recording logging library in front of the real stand-in (both carry the
# same library name).
set(FS_LIB_DIR "${PROJECT_BINARY_DIR}/lib")
set(FS_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
set(FS_CORELOG_DIR "${PROJECT_BINARY_DIR}/corelog")
set(FS_TEST_DIR "${PROJECT_BINARY_DIR}/tests")

# GCC 12 at -O3 (Release) reports overlapping copies, oversized fills and
# uninitialised members inside libstdc++'s own string, vector and fill code,
# where its inliner loses the bounds (false positives, fixed in later
# releases): off for that compiler and configuration only.
set(FS_GCC12_O3_FALSE_POSITIVES
  "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict;-Wno-maybe-uninitialized;-Wno-stringop-overflow;-Wno-array-bounds>")
# Warnings on everywhere (the project's presets make them errors through
# CMAKE_COMPILE_WARNING_AS_ERROR, so another compiler's new warning never
# breaks a packager's or consumer's build), and source paths relative to the
# repository in every binary (failure reports carry __FILE__).
function(fs_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2 ${FS_GCC12_O3_FALSE_POSITIVES}
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  if(FS_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${FS_SANITIZE} -fno-omit-frame-pointer
                           -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${FS_SANITIZE})
  endif()
endfunction()

# Tests and tools: the same warnings, without the conversion warnings that
# test tables of literals trip over by the hundred.
function(fs_test_defaults target)
  fs_target_defaults(${target})
  target_compile_options(${target} PRIVATE -Wno-conversion -Wno-sign-conversion -Wno-shadow
                         -Wno-null-dereference)
endfunction()

# The library proper: no exceptions, no RTTI.
function(fs_library_defaults target)
  fs_target_defaults(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_compile_definitions(${target} PRIVATE FRAMESCOPE_BUILDING)
endfunction()

# Run paths relative to $ORIGIN in the build tree: no path of the build
# machine in the binaries. The installed targets set theirs in FsInstall.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# No link time in Windows binaries (the PE header's and the export table's
# stamps are 0): the same sources link to the same bytes.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

if(FS_SANITIZE)
  # Shared libraries need the runtime too.
  add_link_options(-fsanitize=${FS_SANITIZE})
endif()
