# The fuzz targets and their support code, shared by the libFuzzer build
# (fuzz/CMakeLists.txt, the `fuzz` preset) and the replay tests that every
# other preset builds (tests/replay).
set(FS_FUZZ_DIR "${PROJECT_SOURCE_DIR}/fuzz")

add_library(fs_fuzz_support STATIC
  ${FS_FUZZ_DIR}/support/buffers.cpp
  ${FS_FUZZ_DIR}/support/civil_time.cpp
  ${FS_FUZZ_DIR}/support/frame_fields.cpp
  ${FS_FUZZ_DIR}/support/fuzz_check.cpp
  ${FS_FUZZ_DIR}/support/keystream_oracle.cpp
  ${FS_FUZZ_DIR}/support/reports_check.cpp
  ${FS_FUZZ_DIR}/support/result_records.cpp
  ${FS_FUZZ_DIR}/support/scratch_file.cpp
  ${FS_FUZZ_DIR}/support/trailers.cpp)
fs_test_defaults(fs_fuzz_support)
target_include_directories(fs_fuzz_support PUBLIC ${FS_FUZZ_DIR}/support ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(fs_fuzz_support PUBLIC fs_test_reports)
# OpenSSL, where the host has it, computes the decryption keystream apart
# from the library's cipher.
if(OpenSSL_FOUND)
  target_compile_definitions(fs_fuzz_support PRIVATE FS_FUZZ_KEYSTREAM_ORACLE)
  target_link_libraries(fs_fuzz_support PRIVATE OpenSSL::Crypto)
endif()

# One target per entry point: FS_FUZZ_<name>_SOURCES and, beyond the
# support code and the library, FS_FUZZ_<name>_LIBS.
set(FS_FUZZ_TARGETS userdata_ex userdata stream_info decrypt)
set(FS_FUZZ_userdata_ex_SOURCES ${FS_FUZZ_DIR}/targets/userdata_ex_fuzzer.cpp)
set(FS_FUZZ_userdata_SOURCES ${FS_FUZZ_DIR}/targets/userdata_fuzzer.cpp)
set(FS_FUZZ_stream_info_SOURCES ${FS_FUZZ_DIR}/targets/stream_info_fuzzer.cpp)
set(FS_FUZZ_decrypt_SOURCES ${FS_FUZZ_DIR}/targets/decrypt_fuzzer.cpp)
set(FS_FUZZ_decrypt_LIBS fs_framebuild)
# The marker searches and both AES implementations, side by side: linked from
# the library's static parts on every preset.
list(APPEND FS_FUZZ_TARGETS fast_paths)
set(FS_FUZZ_fast_paths_SOURCES ${FS_FUZZ_DIR}/targets/fast_paths_fuzzer.cpp)
set(FS_FUZZ_fast_paths_LIBS framescope::streamanalyze framescope::crypto framescope::platform)

# The command-line tool's stream-file reader, from the tool's library (which
# brings its include folder and definitions), where the tree has the tool.
if(TARGET fs_tool)
  list(APPEND FS_FUZZ_TARGETS stream_reader)
  set(FS_FUZZ_stream_reader_SOURCES ${FS_FUZZ_DIR}/targets/stream_reader_fuzzer.cpp)
  set(FS_FUZZ_stream_reader_LIBS fs_tool)
  # The tool's readers of elementary streams (SPS, codec, NAL types) and of
  # --frames/--time.
  list(APPEND FS_FUZZ_TARGETS elementary_stream frame_selection)
  set(FS_FUZZ_elementary_stream_SOURCES ${FS_FUZZ_DIR}/targets/elementary_stream_fuzzer.cpp)
  set(FS_FUZZ_elementary_stream_LIBS fs_tool)
  set(FS_FUZZ_frame_selection_SOURCES ${FS_FUZZ_DIR}/targets/frame_selection_fuzzer.cpp)
  set(FS_FUZZ_frame_selection_LIBS fs_tool)
  # The same reader with resync on, and its search.
  list(APPEND FS_FUZZ_TARGETS resync)
  set(FS_FUZZ_resync_SOURCES ${FS_FUZZ_DIR}/targets/resync_fuzzer.cpp)
  set(FS_FUZZ_resync_LIBS fs_tool)
endif()
