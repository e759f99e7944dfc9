# Runs the Windows test programs under Wine, in a private prefix inside the
# build folder. The prefix is created once by a setup fixture and its server
# stopped by a cleanup fixture.
find_program(FS_WINE wine REQUIRED)
find_program(FS_WINESERVER wineserver PATHS /usr/lib/wine /usr/bin REQUIRED)
set(FS_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
set(FS_WINE_RUN "${PROJECT_BINARY_DIR}/wine-run.sh")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in" "${FS_WINE_RUN}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${FS_WINE_RUN}" CACHE FILEPATH "Runs Windows programs" FORCE)

add_test(NAME wine_prefix_setup COMMAND "${FS_WINE_RUN}" --setup)
set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix)
add_test(NAME wine_prefix_cleanup COMMAND "${FS_WINE_RUN}" --cleanup)
set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix)
