# The configure step's own reading of the firmware values (cmake/FirmwareChecks.cmake):
# FIRMWARE_ID values that read as -1 are refused and others pass, and the
# placeholder mark is found where the generator writes it, in every image it
# makes, and nowhere else. Run with -DGENERATOR=<MakePlaceholderImage>
# -DFOLDER=<scratch folder> [-DEMULATOR=<runner for a generator built for another system>].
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

# Images from the generator with other options: each carries the mark.
file (REMOVE_RECURSE "${FOLDER}")
file (MAKE_DIRECTORY "${FOLDER}")
set (index 0)
foreach (options "" "--midi-id;0x0041;--id;0x20B314C5" "--seed;7;--blocks;2;--payload;31" "--payload;300;--seed;0x1D5EC0DE")
    math (EXPR index "${index} + 1")
    list (JOIN options " " shown)
    set (image "${FOLDER}/release-looking-${index}.syx")
    execute_process (COMMAND ${EMULATOR} "${GENERATOR}" ${options} "${image}" RESULT_VARIABLE result)
    if (NOT result EQUAL 0)
        list (APPEND failures "MakePlaceholderImage ${shown} failed: ${result}")
        continue()
    endif()
    firmware_image_is_placeholder ("${image}" verdict)
    if (NOT verdict STREQUAL yes)
        list (APPEND failures "the generator's image with options '${shown}' is not taken for a placeholder")
    endif()
endforeach()

# Text files stand in for images here: the reading looks at bytes 17 and on only.
file (STRINGS "${firmwareChecksToolsDir}/FirmwareImageCheck.h" markLine REGEX "^constexpr char mark\\[\\] = ")
string (REGEX MATCH "\"([^\"]+)\"" ignored "${markLine}")
set (mark "${CMAKE_MATCH_1}")
string (SUBSTRING "${mark}" 1 -1 markTail)
string (SUBSTRING "${mark}" 0 1 markHead)
string (REPEAT "x" 17 before)
# content|expected
foreach (row "${before}${mark}|yes" "${before}${mark}tail|yes" "${before}x${mark}|no" "xxxxxxxxxxxxxxxx${mark}|no"
             "${before}y${markTail}|no" "${before}${markHead}|no" "${before}|no" "|no")
    string (REPLACE "|" ";" row "${row}")
    list (GET row 0 content)
    list (GET row 1 expected)
    file (WRITE "${FOLDER}/text.syx" "${content}")
    firmware_image_is_placeholder ("${FOLDER}/text.syx" verdict)
    if (NOT verdict STREQUAL expected)
        list (APPEND failures "'${content}': placeholder ${verdict}, expected ${expected}")
    endif()
endforeach()

file (REMOVE_RECURSE "${FOLDER}")

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()
