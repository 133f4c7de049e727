# Configure-time checks of the firmware values, kept apart from
# cmake/Firmware.cmake so that tests can run them with `cmake -P`.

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
