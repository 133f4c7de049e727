# The Windows programs carry the product's icon, at the sizes Windows asks for,
# and their version information. The icon's bitmaps are the desktop icon's,
# which Packaging.cmake draws from the SVG.
if (NOT RSVG_CONVERT_PROGRAM)
    message (FATAL_ERROR "rsvg-convert (Debian: librsvg2-bin) draws the Windows icon")
endif()
find_program (ICOTOOL_PROGRAM icotool REQUIRED)

set (FIRMWARE_UPDATER_ICO "${packagingOutput}/windows/FirmwareUpdater.ico")
set (icoPngs "")
foreach (size 16 24 32 48 64 256)
    list (APPEND icoPngs "${packagingOutput}/icons/${size}x${size}/${FIRMWARE_UPDATER_APP_ID}.png")
endforeach()

# The 256 px image stays PNG-compressed inside the icon, as Windows expects.
list (POP_BACK icoPngs largestPng)
add_custom_command (
    OUTPUT "${FIRMWARE_UPDATER_ICO}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${packagingOutput}/windows"
    COMMAND "${ICOTOOL_PROGRAM}" -c -o "${FIRMWARE_UPDATER_ICO}" ${icoPngs} "--raw=${largestPng}"
    DEPENDS ${icoPngs} "${largestPng}"
    VERBATIM)
add_custom_target (FirmwareUpdaterWindowsIcon DEPENDS "${FIRMWARE_UPDATER_ICO}")

foreach (program FirmwareUpdater FirmwareUpdaterDemo)
    if (program STREQUAL "FirmwareUpdater")
        set (programDescription "${FIRMWARE_PRODUCT} Firmware Updater")
    else()
        set (programDescription "${FIRMWARE_PRODUCT} Firmware Updater demo (simulated pedal)")
    endif()
    set (rc "${packagingOutput}/windows/${program}.rc")
    configure_file ("${CMAKE_CURRENT_LIST_DIR}/Program.rc.in" "${rc}" @ONLY)
    set_source_files_properties ("${rc}" PROPERTIES OBJECT_DEPENDS "${FIRMWARE_UPDATER_ICO}")
    target_sources (${program} PRIVATE "${rc}")
    add_dependencies (${program} FirmwareUpdaterWindowsIcon)
endforeach()
