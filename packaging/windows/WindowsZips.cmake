# The Windows zips, made by CPack's ZIP generator, one for each install
# component:
#
#   Program: FirmwareUpdater-<version>-fw<firmware>-windows-x64.zip, for pedal owners
#   Demo:    FirmwareUpdaterDemo-<version>-fw<firmware>-windows-x64.zip
#
# (-fw<firmware>-placeholder- for a placeholder image, after the configure
# step's verdict). Each holds a folder of its own name with the stripped
# program and its texts, all with Windows line ends: README.txt (the zip's
# own), LICENSE.txt, THIRD-PARTY-NOTICES.txt and release-manifest.txt.
#
#   cmake --build <build> --target FirmwareUpdaterZips
#
# builds what they hold, makes them in <build> with CPack's SHA-256 checksum
# files, writes SHA256SUMS for both and checks them (Zips.cmake).

set (windowsZipKind "")
set (windowsBuildKind release)
if (FIRMWARE_IS_PLACEHOLDER)
    set (windowsZipKind "-placeholder")
    set (windowsBuildKind placeholder)
endif()
set (windowsZipSuffix "${PROJECT_VERSION}-fw${FIRMWARE_VERSION}${windowsZipKind}-windows-x64")
set (programZip "FirmwareUpdater-${windowsZipSuffix}")
set (demoZip "FirmwareUpdaterDemo-${windowsZipSuffix}")

# The texts from the tree, with Windows line ends, under names that open on a
# double click.
set (zipTexts "${packagingOutput}/windows/zip")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/README.txt" "${zipTexts}/program/README.txt" @ONLY NEWLINE_STYLE CRLF)
configure_file ("${CMAKE_CURRENT_LIST_DIR}/README-demo.txt" "${zipTexts}/demo/README.txt" @ONLY NEWLINE_STYLE CRLF)
configure_file ("${PROJECT_SOURCE_DIR}/LICENSE" "${zipTexts}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)

# The texts made at build time: the notices, from the build machine's Debian
# copyright files for what the programs link statically
# (scripts/windows-notices.sh; libpng's and libjpeg's come with their sources
# in the folder above WINDOWS_DEPS_PREFIX), and the release manifest. Both are
# written again each time the zips are made, as the manifest is.
get_filename_component (windowsDepsFolder "${WINDOWS_DEPS_PREFIX}" DIRECTORY)
add_custom_target (FirmwareUpdaterZipTexts
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-notices.sh" "${zipTexts}/THIRD-PARTY-NOTICES.unix.txt" "${windowsDepsFolder}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${zipTexts}/THIRD-PARTY-NOTICES.unix.txt" "-DOUTPUT=${zipTexts}/THIRD-PARTY-NOTICES.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${FIRMWARE_UPDATER_RELEASE_MANIFEST}" "-DOUTPUT=${zipTexts}/release-manifest.txt"
            -P "${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake"
    BYPRODUCTS "${zipTexts}/THIRD-PARTY-NOTICES.unix.txt" "${zipTexts}/THIRD-PARTY-NOTICES.txt" "${zipTexts}/release-manifest.txt"
    COMMENT "Writing the zips' THIRD-PARTY-NOTICES.txt and release-manifest.txt"
    VERBATIM)
add_dependencies (FirmwareUpdaterZipTexts FirmwareUpdaterReleaseManifest)

set (sharedTexts "${zipTexts}/LICENSE.txt" "${zipTexts}/THIRD-PARTY-NOTICES.txt" "${zipTexts}/release-manifest.txt")
install (TARGETS FirmwareUpdater RUNTIME DESTINATION "${programZip}" COMPONENT Program)
install (FILES "${zipTexts}/program/README.txt" ${sharedTexts} DESTINATION "${programZip}" COMPONENT Program)
install (TARGETS FirmwareUpdaterDemo RUNTIME DESTINATION "${demoZip}" COMPONENT Demo EXCLUDE_FROM_ALL)
install (FILES "${zipTexts}/demo/README.txt" ${sharedTexts} DESTINATION "${demoZip}" COMPONENT Demo EXCLUDE_FROM_ALL)

# One zip per component, named as above, its folder the components' install
# destination; the programs stripped, a SHA-256 checksum file beside each.
set (CPACK_GENERATOR ZIP)
set (CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set (CPACK_COMPONENTS_ALL Program Demo)
set (CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set (CPACK_ARCHIVE_PROGRAM_FILE_NAME "${programZip}")
set (CPACK_ARCHIVE_DEMO_FILE_NAME "${demoZip}")
set (CPACK_STRIP_FILES ON)
set (CPACK_PACKAGE_CHECKSUM SHA256)
include (CPack)

# Explorer shows the programs' icon and version; the check looks for both.
find_program (WRESTOOL_PROGRAM wrestool REQUIRED)
set (zipsScript "${CMAKE_CURRENT_LIST_DIR}/Zips.cmake")
add_custom_target (FirmwareUpdaterZips
    COMMAND "${CMAKE_COMMAND}" -DSTEP=before "-DFOLDER=${CMAKE_BINARY_DIR}" -P "${zipsScript}"
    COMMAND "${CMAKE_CPACK_COMMAND}" --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake" -B "${CMAKE_BINARY_DIR}"
    COMMAND "${CMAKE_COMMAND}" -DSTEP=after "-DFOLDER=${CMAKE_BINARY_DIR}"
            "-DPROGRAM_ZIP=${programZip}" "-DDEMO_ZIP=${demoZip}"
            "-DMANIFEST=${FIRMWARE_UPDATER_RELEASE_MANIFEST}" "-DKIND=${windowsBuildKind}"
            "-DWRESTOOL=${WRESTOOL_PROGRAM}" -P "${zipsScript}"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    USES_TERMINAL
    VERBATIM)
add_dependencies (FirmwareUpdaterZips FirmwareUpdater FirmwareUpdaterDemo FirmwareUpdaterZipTexts)
