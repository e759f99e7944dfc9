# Settings shared by every target of the project.

# Output folders: the library (lib/ holds the product alone), the tool (bin/),
# the host-logging stand-in and the tests each get their own, so a test can put
# a recording logging library in front of the real stand-in (both carry the
# same library name).
set(FS_LIB_DIR "${PROJECT_BINARY_DIR}/lib")
set(FS_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
set(FS_CORELOG_DIR "${PROJECT_BINARY_DIR}/corelog")
set(FS_TEST_DIR "${PROJECT_BINARY_DIR}/tests")

# Warnings on everywhere (the project's presets make them errors through
# CMAKE_COMPILE_WARNING_AS_ERROR, so another compiler's new warning never
# breaks a packager's or consumer's build), and source paths relative to the
# repository in every binary (failure reports carry __FILE__).
function(fs_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2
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

if(FS_SANITIZE)
  # Shared libraries need the runtime too.
  add_link_options(-fsanitize=${FS_SANITIZE})
endif()
