# The configure step's own reading of FIRMWARE_ID (cmake/FirmwareChecks.cmake):
# values that read as -1 are refused and others pass.
cmake_minimum_required (VERSION 3.22)
include ("${CMAKE_CURRENT_LIST_DIR}/../../cmake/FirmwareChecks.cmake")

set (failures "")

# id|refused
foreach (row "-1|yes" "-0001|yes" " -1|yes" "0xFFFFFFFF|yes" "0xffffffff|yes" "0X00FFFFFFFF|yes"
             "4294967295|yes" "+4294967295|yes" "004294967295|yes"
             "268578817|no" "0x10023001|no" "-2|no" "1|no" "0|no" "0xFFFFFFFE|no" "-11|no" "42949672951|no")
    string (REPLACE "|" ";" row "${row}")
    list (GET row 0 id)
    list (GET row 1 expected)
    firmware_id_problem ("${id}" problem)
    if (problem)
        set (refused yes)
        string (FIND "${problem}" "'${id}'" named)
        if (NOT problem MATCHES "no number" OR named EQUAL -1)
            list (APPEND failures "FIRMWARE_ID '${id}': the refusal does not name the value and what it means: ${problem}")
        endif()
    else()
        set (refused no)
    endif()
    if (NOT refused STREQUAL expected)
        list (APPEND failures "FIRMWARE_ID '${id}': refused ${refused}, expected ${expected}")
    endif()
endforeach()

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()
