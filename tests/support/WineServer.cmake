# One Wine server for a whole test run under Wine, in the build's own prefix:
# every program then starts in about a second instead of several
# (tests/CMakeLists.txt starts it before the first test and ends it after the
# last). Each test program writes its GoogleTest results into RESULTS, which
# starts empty.
#
#   cmake -DACTION=start|stop -DWINESERVER=<wineserver> -DWINE=<wine> -DRESULTS=<folder> -P WineServer.cmake
#
# WINEPREFIX and the rest of Wine's settings come from the test's environment.
foreach (argument ACTION WINESERVER WINE RESULTS)
    if (NOT DEFINED ${argument})
        message (FATAL_ERROR "WineServer.cmake needs -D${argument}=...")
    endif()
endforeach()

if (ACTION STREQUAL "stop")
    # Ends the server and every Wine process of this prefix, none other.
    execute_process (COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    return()
endif()

file (REMOVE_RECURSE "${RESULTS}")
file (MAKE_DIRECTORY "${RESULTS}")

# The server, and the processes Wine starts for a prefix, stay when this
# script ends: their output goes to a file, not to ctest's pipe, which ctest
# would wait on for as long as they run.
get_filename_component (logs "${RESULTS}" DIRECTORY)
execute_process (COMMAND "${WINESERVER}" -p
                 INPUT_FILE /dev/null OUTPUT_FILE "${logs}/wine-server.log" ERROR_FILE "${logs}/wine-server.log")
execute_process (COMMAND "${WINE}" cmd /c exit 0
                 INPUT_FILE /dev/null OUTPUT_FILE "${logs}/wine-start.log" ERROR_FILE "${logs}/wine-start.log"
                 RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    file (READ "${logs}/wine-start.log" said)
    message (FATAL_ERROR "Wine did not start a program in $ENV{WINEPREFIX} (exit ${result}):\n${said}")
endif()
message (STATUS "Wine's server runs for $ENV{WINEPREFIX}")
