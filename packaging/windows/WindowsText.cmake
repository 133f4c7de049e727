# Writes a text made at build time with Windows line ends, for the zips: every
# line ends in CR LF, whatever it ended in before. The bytes are otherwise
# unchanged (configure_file would expand @...@ in text that is not ours, such
# as Debian's copyright files). Rewritten only when its content changes.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file> -P WindowsText.cmake
#
# file (READ) reads text without the CR of a CR LF, so the lines come out
# with LF alone, whatever they had.
file (READ "${INPUT}" text)
if (EXISTS "${OUTPUT}")
    file (READ "${OUTPUT}" written)
    if (written STREQUAL text)
        return()
    endif()
endif()
string (REPLACE "\n" "\r\n" text "${text}")
file (WRITE "${OUTPUT}" "${text}")
