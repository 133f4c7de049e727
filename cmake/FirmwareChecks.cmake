# Configure-time checks of the firmware values, kept apart from
# cmake/Firmware.cmake so that tests can run them with `cmake -P`.

set (firmwareChecksToolsDir "${CMAKE_CURRENT_LIST_DIR}/../tools")

# Sets `result` to a sentence when FIRMWARE_ID reads as -1 (-1, 0xFFFFFFFF,
# 4294967295, with any leading zeros), otherwise to an empty string. The
# program takes -1 for "no number yet", so a pedal could never confirm such a
# firmware. Other faults of the text are the embedder's to find, at build time.
function (firmware_id_problem id result)
    # The embedder reads the number as strtoll does: leading blanks and a '+'
    # are allowed, 0x only at the very start.
    string (STRIP "${id}" text)
    if (text MATCHES "^-0*1$" OR text MATCHES "^[+]?0*4294967295$"
        OR text MATCHES "^0[xX]0*[fF][fF][fF][fF][fF][fF][fF][fF]$")
        set (${result}
             "FIRMWARE_ID '${id}' reads as -1, which the updater takes for \"no number\": no pedal could ever confirm an update to it. Set the number the pedal reports once it runs this firmware."
             PARENT_SCOPE)
    else()
        set (${result} "" PARENT_SCOPE)
    endif()
endfunction()

# Sets `result` to yes when the image carries the mark that the placeholder
# generator writes into every image it makes, otherwise to no. The mark's text
# is read from tools/FirmwareImageCheck.h, where the generator and the embedder
# take it from; its place is the first data block's first payload byte, byte
# 17 of a well-formed image: the erase command is a bare 8-byte header and
# 0xF7, and the data block's header is 8 bytes. The embedder makes the same
# decision from the same bytes for the program; this one is for the configure
# step's warning and the packages' names.
function (firmware_image_is_placeholder image result)
    file (STRINGS "${firmwareChecksToolsDir}/FirmwareImageCheck.h" markLines
          REGEX "^constexpr char mark\\[\\] = \"[^\"\\\\]+\";$")
    list (LENGTH markLines count)
    if (NOT count EQUAL 1
        OR NOT markLines MATCHES "^constexpr char mark\\[\\] = \"([^\"]+)\"")
        message (FATAL_ERROR "tools/FirmwareImageCheck.h: the placeholder mark's line was not found")
    endif()
    set (mark "${CMAKE_MATCH_1}")
    string (LENGTH "${mark}" markSize)
    string (HEX "${mark}" markHex)

    file (READ "${image}" found OFFSET 17 LIMIT ${markSize} HEX)
    if (found STREQUAL markHex)
        set (${result} yes PARENT_SCOPE)
    else()
        set (${result} no PARENT_SCOPE)
    endif()
endfunction()
