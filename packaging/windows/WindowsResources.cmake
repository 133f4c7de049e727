# The Windows programs carry the product's icon (drawn from the same SVG as the
# desktop icon, at the sizes Windows asks for) and their version information.
find_program (RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
find_program (ICOTOOL_PROGRAM icotool REQUIRED)

set (FIRMWARE_UPDATER_ICO "${packagingOutput}/windows/FirmwareUpdater.ico")
set (icoPngs "")
foreach (size 16 24 32 48 64 256)
    set (png "${packagingOutput}/windows/icon-${size}.png")
    add_custom_command (
        OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${packagingOutput}/windows"
        COMMAND "${RSVG_CONVERT_PROGRAM}" -w ${size} -h ${size} -o "${png}" "${iconSvg}"
        DEPENDS "${iconSvg}"
        VERBATIM)
    list (APPEND icoPngs "${png}")
endforeach()

# The 256 px image stays PNG-compressed inside the icon, as Windows expects.
list (POP_BACK icoPngs largestPng)
add_custom_command (
    OUTPUT "${FIRMWARE_UPDATER_ICO}"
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
