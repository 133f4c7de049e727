# Runs the placeholder generator and compares its output with the committed image.
file (REMOVE "${OUTPUT}")

execute_process (COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "MakePlaceholderImage failed: ${result}")
endif()

execute_process (COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE different)
if (NOT different EQUAL 0)
    message (FATAL_ERROR "${OUTPUT} differs from the committed ${EXPECTED}")
endif()
