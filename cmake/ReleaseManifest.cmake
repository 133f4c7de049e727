# The release manifest: <build>/release-manifest.txt, "key: value" lines that
# name what this build carries (program version, product, firmware version
# and id, the image's name, size and SHA-256, placeholder or release, the
# Debian package's version, the source commit and whether the tree had
# changes), and <build>/generated/release/ReleaseManifest.h with the same
# values for C++ (release::manifest, release::manifestText), so that the
# program can name them without reading a file. The .deb installs the text
# under /usr/share/doc/<package>/ and the Windows zip carries it.
#
# Written by cmake/WriteReleaseManifest.cmake on every build, because a new
# commit does not configure again; a file whose content is unchanged is left
# alone. Needs FIRMWARE_* (cmake/Firmware.cmake) and FIRMWARE_UPDATER_DEB_VERSION.

find_program (GIT_PROGRAM git)
set (FIRMWARE_UPDATER_RELEASE_MANIFEST "${CMAKE_BINARY_DIR}/release-manifest.txt")
set (releaseManifestHeader "${CMAKE_BINARY_DIR}/generated/release/ReleaseManifest.h")

# The configure step's own reading of the image names the packages before
# anything is built; the embedder's verdict is the build line, and a build in
# which the two disagree stops.
if (FIRMWARE_IS_PLACEHOLDER)
    set (releaseManifestConfigured placeholder)
else()
    set (releaseManifestConfigured release)
endif()

add_custom_target (FirmwareUpdaterReleaseManifest ALL
    COMMAND "${CMAKE_COMMAND}"
            "-DOUTPUT=${FIRMWARE_UPDATER_RELEASE_MANIFEST}"
            "-DHEADER=${releaseManifestHeader}"
            "-DPROGRAM_VERSION=${PROJECT_VERSION}"
            "-DPRODUCT=${FIRMWARE_PRODUCT}"
            "-DFIRMWARE_VERSION=${FIRMWARE_VERSION}"
            "-DFIRMWARE_ID=${FIRMWARE_ID}"
            "-DIMAGE=${FIRMWARE_IMAGE}"
            "-DVERDICT=${FIRMWARE_VERDICT_FILE}"
            "-DCONFIGURED=${releaseManifestConfigured}"
            "-DDEBIAN_VERSION=${FIRMWARE_UPDATER_DEB_VERSION}"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DGIT=${GIT_PROGRAM}"
            -P "${PROJECT_SOURCE_DIR}/cmake/WriteReleaseManifest.cmake"
    BYPRODUCTS "${FIRMWARE_UPDATER_RELEASE_MANIFEST}" "${releaseManifestHeader}"
    COMMENT "Writing release-manifest.txt"
    VERBATIM)
add_dependencies (FirmwareUpdaterReleaseManifest FirmwareImageEmbedded)

# The program's sources may include "ReleaseManifest.h"; it exists before they compile.
target_include_directories (FirmwareUpdaterLib PUBLIC "${CMAKE_BINARY_DIR}/generated/release")
add_dependencies (FirmwareUpdaterLib FirmwareUpdaterReleaseManifest)
