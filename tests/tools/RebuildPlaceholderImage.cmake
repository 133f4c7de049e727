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

# A placeholder is recognised by the mark inside it; the committed one must be
# recognised at configure time as the embedder recognises it.
include ("${CMAKE_CURRENT_LIST_DIR}/../../cmake/FirmwareChecks.cmake")
firmware_image_is_placeholder ("${OUTPUT}" isPlaceholder)
if (NOT isPlaceholder)
    message (FATAL_ERROR "${OUTPUT} does not carry the placeholder mark")
endif()
