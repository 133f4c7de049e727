# Runs the placeholder generator and compares its output with the committed image.
file (REMOVE "${OUTPUT}")

# EMULATOR runs a generator built for another system (Wine for Windows).
execute_process (COMMAND ${EMULATOR} "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "MakePlaceholderImage failed: ${result}")
endif()

execute_process (COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE different)
if (NOT different EQUAL 0)
    message (FATAL_ERROR "${OUTPUT} differs from the committed ${EXPECTED}")
endif()

# The build recognises the placeholder by this hash; a regenerated placeholder
# with another hash would pass as a release image.
file (SHA256 "${OUTPUT}" rebuiltSha256)
if (NOT rebuiltSha256 STREQUAL EXPECTED_SHA256)
    message (FATAL_ERROR "the placeholder's SHA-256 is ${rebuiltSha256}, the build looks for ${EXPECTED_SHA256}")
endif()
