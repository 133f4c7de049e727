# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix thread
# model, which std::thread and std::mutex need). Used by scripts/windows.sh.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (mingwTriple x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set (CMAKE_RC_COMPILER ${mingwTriple}-windres)

# Libraries and headers come from the cross root and from the prefix the
# project's own script builds libpng and libjpeg into; programs from the host.
set (CMAKE_FIND_ROOT_PATH /usr/${mingwTriple} ${WINDOWS_DEPS_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, and the build-time tools, run under Wine: in a prefix of the
# build's own (<build>/wine), quiet, and without the offers to install Mono and
# Gecko, which would wait for a click.
find_program (WINE_PROGRAM NAMES wine REQUIRED)
set (WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
set (CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND}" -E env ${WINE_ENVIRONMENT} "${WINE_PROGRAM}")
