# The firmware this build carries. A build is made for one firmware release:
# the image file and the descriptor values that belong to it are set together.
# At build time the image is checked (a malformed one fails the build, naming
# the message and byte) and turned into a C++ source compiled into
# FirmwareUpdaterLib; the program itself reads no files.

# The generated placeholder that a build carries unless a release is named;
# the tools' tests rebuild it and compare.
set (FIRMWARE_PLACEHOLDER_IMAGE "${PROJECT_SOURCE_DIR}/firmware/VelvetStack42-1.0.8-placeholder.syx")

set (FIRMWARE_IMAGE "${FIRMWARE_PLACEHOLDER_IMAGE}"
     CACHE FILEPATH "Firmware image (.syx) compiled into the updater")
set (FIRMWARE_PRODUCT "VelvetStack42" CACHE STRING "Product name of the firmware")
set (FIRMWARE_VERSION "1.0.8" CACHE STRING "Version text of the firmware")
set (FIRMWARE_ID "268578817" CACHE STRING
     "Firmware identifier (SVN number the pedal reports once running it), decimal or 0x-hex, not -1 (0xFFFFFFFF); 268578817 = 0x10023001")

include ("${CMAKE_CURRENT_LIST_DIR}/FirmwareChecks.cmake")

firmware_id_problem ("${FIRMWARE_ID}" firmwareIdProblem)
if (firmwareIdProblem)
    message (FATAL_ERROR "${firmwareIdProblem}")
endif()

if (NOT EXISTS "${FIRMWARE_IMAGE}")
    message (FATAL_ERROR "FIRMWARE_IMAGE ${FIRMWARE_IMAGE} does not exist")
endif()

# Every image the placeholder generator makes carries a mark inside its first
# data block, wherever the file lies and whatever it is called: a build whose
# image carries it never writes to a real pedal. The embedder decides that for
# the program from the image's bytes; this reading of the same bytes is for the
# warning and the packages' names (cached for the packaging scripts). A changed
# image file configures again, so the verdict cannot go stale.
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              "${FIRMWARE_IMAGE}" "${PROJECT_SOURCE_DIR}/tools/FirmwareImageCheck.h")
firmware_image_is_placeholder ("${FIRMWARE_IMAGE}" firmwareImageIsPlaceholder)
set (FIRMWARE_IS_PLACEHOLDER ${firmwareImageIsPlaceholder} CACHE INTERNAL
     "yes when FIRMWARE_IMAGE carries the placeholder generator's mark")
if (FIRMWARE_IS_PLACEHOLDER)
    message (WARNING
        "This build carries a generated placeholder firmware image, not a release.\n"
        "The updater it builds refuses to update a real pedal; the demo and the tests use it as usual.\n"
        "For a release set FIRMWARE_IMAGE, FIRMWARE_PRODUCT, FIRMWARE_VERSION and FIRMWARE_ID (see the README).")
endif()

# The image checker, embedder and placeholder generator are built by tools/.

set (FIRMWARE_GENERATED_SOURCE "${CMAKE_BINARY_DIR}/generated/firmware/EmbeddedImage.cpp")
# The embedder's verdict on the image, "placeholder" or "release": the release
# manifest's build line (cmake/ReleaseManifest.cmake).
set (FIRMWARE_VERDICT_FILE "${CMAKE_BINARY_DIR}/generated/firmware/verdict.txt")
get_filename_component (firmwareImageName "${FIRMWARE_IMAGE}" NAME)

# Rewritten only when a value changes, so that a new product, version or
# identifier regenerates the source like a new image does.
set (firmwareValuesStamp "${CMAKE_BINARY_DIR}/generated/firmware/values.txt")
file (CONFIGURE OUTPUT "${firmwareValuesStamp}"
      CONTENT "${FIRMWARE_PRODUCT}\n${FIRMWARE_VERSION}\n${FIRMWARE_ID}\n")

add_custom_command (
    OUTPUT "${FIRMWARE_GENERATED_SOURCE}" "${FIRMWARE_VERDICT_FILE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated/firmware"
    COMMAND EmbedFirmwareImage
            --image "${FIRMWARE_IMAGE}"
            --output "${FIRMWARE_GENERATED_SOURCE}"
            --product "${FIRMWARE_PRODUCT}"
            --version "${FIRMWARE_VERSION}"
            --id "${FIRMWARE_ID}"
            --verdict "${FIRMWARE_VERDICT_FILE}"
    DEPENDS EmbedFirmwareImage "${FIRMWARE_IMAGE}" "${firmwareValuesStamp}"
    COMMENT "Checking and embedding firmware image ${firmwareImageName}"
    VERBATIM)

# The release manifest waits for the verdict through this target; the program
# compiles the source.
add_custom_target (FirmwareImageEmbedded DEPENDS "${FIRMWARE_GENERATED_SOURCE}" "${FIRMWARE_VERDICT_FILE}")
target_sources (FirmwareUpdaterLib PRIVATE "${FIRMWARE_GENERATED_SOURCE}")
