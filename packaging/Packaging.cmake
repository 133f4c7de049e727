# Installs the updater like a desktop program (program, menu entry, icon,
# AppStream data, manual page, documents) and sets up CPack for a .deb; on
# Windows, CPack's zips instead (windows/WindowsZips.cmake).
# The demo is not installed unless asked for: `cmake --install <build> --component Demo`.

set (FIRMWARE_UPDATER_APP_ID "org.velvetstack42.FirmwareUpdater")
include ("${PROJECT_SOURCE_DIR}/cmake/ReleaseDate.cmake")
release_date ("${PROJECT_SOURCE_DIR}" FIRMWARE_UPDATER_RELEASE_DATE FIRMWARE_UPDATER_RELEASE_DATE_RFC2822)
set (FIRMWARE_UPDATER_MAINTAINER "Firmware Updater developers <firmware-updater@velvetstack42.org>"
     CACHE STRING "Maintainer named in the package")
set (FIRMWARE_UPDATER_HOMEPAGE "" CACHE STRING
     "Web page of the updater; when set, the AppStream data links it and shows packaging/screenshot.png from under it")

# One package per pedal model, and a new firmware release is a new package
# version even when the program is unchanged: 2.0+fw1.0.8.
string (TOLOWER "${FIRMWARE_PRODUCT}-firmware-updater" FIRMWARE_UPDATER_PACKAGE)
string (REGEX REPLACE "[^a-z0-9.+-]" "-" FIRMWARE_UPDATER_PACKAGE "${FIRMWARE_UPDATER_PACKAGE}")
# A pre-release firmware sorts below its release: 1.1.0-rc1 is packaged as
# 2.0+fw1.1.0~rc1, which 2.0+fw1.1.0 replaces (cmake/DebianVersion.cmake).
include ("${PROJECT_SOURCE_DIR}/cmake/DebianVersion.cmake")
firmware_debian_version ("${FIRMWARE_VERSION}" firmwareVersionForPackage)
set (FIRMWARE_UPDATER_DEB_VERSION "${PROJECT_VERSION}+fw${firmwareVersionForPackage}")
# A build with a placeholder image says so in its version, which sorts below
# the release's (2.0+fw1.0.8~placeholder < 2.0+fw1.0.8), so it is never taken
# for one and a release replaces it.
if (FIRMWARE_IS_PLACEHOLDER)
    string (APPEND FIRMWARE_UPDATER_DEB_VERSION "~placeholder")
endif()

include ("${PROJECT_SOURCE_DIR}/cmake/ReleaseManifest.cmake")

# Installing and packaging take what the build made: a package needs
# FirmwareUpdater and FirmwareUpdaterPackagingFiles, not the tests, and cpack
# would otherwise build everything first.
set (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian keeps a package's documents in a folder named after the package.
set (CMAKE_INSTALL_DOCDIR "share/doc/${FIRMWARE_UPDATER_PACKAGE}" CACHE PATH "Documentation folder")
include (GNUInstallDirs)

set (FIRMWARE_UPDATER_METAINFO_URLS "")
if (FIRMWARE_UPDATER_HOMEPAGE)
    string (APPEND FIRMWARE_UPDATER_METAINFO_URLS
        "  <url type=\"homepage\">${FIRMWARE_UPDATER_HOMEPAGE}</url>\n"
        "  <screenshots>\n"
        "    <screenshot type=\"default\">\n"
        "      <caption>A pedal in its boot loader, ready for the update</caption>\n"
        "      <image>${FIRMWARE_UPDATER_HOMEPAGE}/packaging/screenshot.png</image>\n"
        "    </screenshot>\n"
        "  </screenshots>\n")
endif()

set (packagingSource "${PROJECT_SOURCE_DIR}/packaging")
set (packagingOutput "${CMAKE_BINARY_DIR}/packaging")

configure_file ("${packagingSource}/${FIRMWARE_UPDATER_APP_ID}.desktop.in"
                "${packagingOutput}/${FIRMWARE_UPDATER_APP_ID}.desktop" @ONLY)
configure_file ("${packagingSource}/${FIRMWARE_UPDATER_APP_ID}.metainfo.xml.in"
                "${packagingOutput}/${FIRMWARE_UPDATER_APP_ID}.metainfo.xml" @ONLY)
configure_file ("${packagingSource}/FirmwareUpdater.1.in" "${packagingOutput}/FirmwareUpdater.1" @ONLY)
configure_file ("${packagingSource}/changelog.in" "${packagingOutput}/changelog" @ONLY)

# The package's README is the pedal owners' section of README.md, everything above
# the line that ends it; the developers' section (building, tests, docs/) stays in
# the source tree. The screenshot it shows is installed beside it.
set (readmeEndOfUserSection "<!-- end of the pedal owners' section -->")
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
file (READ "${PROJECT_SOURCE_DIR}/README.md" readmeText)
string (FIND "${readmeText}" "${readmeEndOfUserSection}" readmeUserSectionLength)
if (readmeUserSectionLength LESS 1)
    message (FATAL_ERROR "README.md lacks the line \"${readmeEndOfUserSection}\" that ends its section for pedal owners")
endif()
string (SUBSTRING "${readmeText}" 0 ${readmeUserSectionLength} readmeUserSection)
string (STRIP "${readmeUserSection}" readmeUserSection)
string (REPLACE "](packaging/screenshot.png)" "](screenshot.png)" readmeUserSection "${readmeUserSection}")
string (APPEND readmeUserSection "\n")
set (readmeWritten "")
if (EXISTS "${packagingOutput}/README.md")
    file (READ "${packagingOutput}/README.md" readmeWritten)
endif()
if (NOT readmeWritten STREQUAL readmeUserSection)
    file (WRITE "${packagingOutput}/README.md" "${readmeUserSection}")
endif()

# Manual page and changelog compressed as Debian wants them (-n: no time
# stamp, so the same input gives the same bytes).
find_program (GZIP_PROGRAM gzip REQUIRED)
set (packagingFiles "")
foreach (name FirmwareUpdater.1 changelog)
    add_custom_command (
        OUTPUT "${packagingOutput}/${name}.gz"
        COMMAND "${GZIP_PROGRAM}" -9 -n -k -f "${packagingOutput}/${name}"
        DEPENDS "${packagingOutput}/${name}"
        VERBATIM)
    list (APPEND packagingFiles "${packagingOutput}/${name}.gz")
endforeach()

# The icon's bitmaps are drawn from the SVG at build time.
set (iconSvg "${packagingSource}/${FIRMWARE_UPDATER_APP_ID}.svg")
set (iconSizes 16 22 24 32 48 64 128 256)
find_program (RSVG_CONVERT_PROGRAM rsvg-convert)
if (RSVG_CONVERT_PROGRAM)
    foreach (size ${iconSizes})
        set (png "${packagingOutput}/icons/${size}x${size}/${FIRMWARE_UPDATER_APP_ID}.png")
        add_custom_command (
            OUTPUT "${png}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${packagingOutput}/icons/${size}x${size}"
            COMMAND "${RSVG_CONVERT_PROGRAM}" -w ${size} -h ${size} -o "${png}" "${iconSvg}"
            DEPENDS "${iconSvg}"
            VERBATIM)
        list (APPEND packagingFiles "${png}")
    endforeach()
else()
    message (STATUS "rsvg-convert not found (Debian: librsvg2-bin): only the scalable icon is installed")
endif()

add_custom_target (FirmwareUpdaterPackagingFiles ALL DEPENDS ${packagingFiles})
add_dependencies (FirmwareUpdaterPackagingFiles FirmwareUpdaterReleaseManifest)

if (WIN32)
    include ("${packagingSource}/windows/WindowsResources.cmake")
endif()

# The installed program is linked like Debian's hardened programs: relocations
# read-only and bound at start.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options (FirmwareUpdater PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
endif()

# The Windows build is packed into zips (windows/WindowsZips.cmake); all below
# is the Linux installation and its .deb.
if (WIN32)
    include ("${packagingSource}/windows/WindowsZips.cmake")
    return()
endif()

# ---------------------------------------------------------------------------
install (TARGETS FirmwareUpdater RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Program)
install (TARGETS FirmwareUpdaterDemo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Demo EXCLUDE_FROM_ALL)

install (FILES "${packagingOutput}/${FIRMWARE_UPDATER_APP_ID}.desktop"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT Program)
install (FILES "${packagingOutput}/${FIRMWARE_UPDATER_APP_ID}.metainfo.xml"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT Program)
install (FILES "${iconSvg}"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT Program)
if (RSVG_CONVERT_PROGRAM)
    foreach (size ${iconSizes})
        install (FILES "${packagingOutput}/icons/${size}x${size}/${FIRMWARE_UPDATER_APP_ID}.png"
                 DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" COMPONENT Program)
    endforeach()
endif()
install (FILES "${packagingOutput}/FirmwareUpdater.1.gz"
         DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT Program)
install (FILES "${packagingOutput}/README.md" "${packagingSource}/screenshot.png" "${PROJECT_SOURCE_DIR}/LICENSE"
               "${packagingSource}/copyright" "${packagingOutput}/changelog.gz"
               "${FIRMWARE_UPDATER_RELEASE_MANIFEST}"
         DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT Program)

# ---------------------------------------------------------------------------
set (CPACK_PACKAGE_NAME "${FIRMWARE_UPDATER_PACKAGE}")
set (CPACK_PACKAGE_VERSION "${FIRMWARE_UPDATER_DEB_VERSION}")
set (CPACK_PACKAGE_VENDOR "Firmware Updater developers")
set (CPACK_PACKAGE_CONTACT "${FIRMWARE_UPDATER_MAINTAINER}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the ${FIRMWARE_PRODUCT} guitar effects pedal")
# Debian shows the description as it is written: lines under 80 columns.
string (JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Installs firmware ${FIRMWARE_VERSION} on a ${FIRMWARE_PRODUCT} pedal started in its boot"
    "loader and connected over USB-MIDI; the firmware is built into the program."
    "It finds the pedal among the MIDI ports, sends the firmware block by block"
    "with a progress bar, waits for the pedal to restart, reads back the version"
    "now running and reports success only when it is the version carried."
    ""
    "With --autoupdate it runs unattended and reports the outcome in its exit"
    "code.")
set (CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set (CPACK_STRIP_FILES ON)
set (CPACK_COMPONENTS_ALL Program)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${FIRMWARE_UPDATER_MAINTAINER}")
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X libraries by name when the program starts, so
# dpkg-shlibdeps, which reads the linked ones, does not see them; its findings
# are added to this list.
include ("${PROJECT_SOURCE_DIR}/cmake/XLibraries.cmake")
list (JOIN juceXLibraryPackages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
if (FIRMWARE_UPDATER_HOMEPAGE)
    set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FIRMWARE_UPDATER_HOMEPAGE}")
endif()

set (CPACK_PACKAGE_CHECKSUM SHA256)
include (CPack)

# The .deb with its SHA256SUMS, in <build>/package/ (what scripts/package-check.sh
# checks and a release publishes): cmake --build <build> --target FirmwareUpdaterDeb
add_custom_target (FirmwareUpdaterDeb
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${CMAKE_BINARY_DIR}/package"
    COMMAND "${CMAKE_CPACK_COMMAND}" --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake" -G DEB -B "${CMAKE_BINARY_DIR}/package"
    COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${CMAKE_BINARY_DIR}/package" -P "${packagingSource}/Deb.cmake"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    VERBATIM)
add_dependencies (FirmwareUpdaterDeb FirmwareUpdater FirmwareUpdaterPackagingFiles)
