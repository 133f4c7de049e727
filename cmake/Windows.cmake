# The Windows build, cross-compiled with MinGW-w64 (scripts/windows.sh): Debian's
# JUCE takes zlib, libpng and libjpeg from the system, and for Windows they
# come from the cross root and from the prefix scripts/windows-deps.sh builds.
set (ZLIB_USE_STATIC_LIBS ON)
find_package (ZLIB REQUIRED)
find_package (PNG REQUIRED)
find_package (JPEG REQUIRED)

# Every program is one .exe that needs no MinGW runtime library beside it.
add_link_options (-static -static-libgcc -static-libstdc++)

# What JUCE's graphics code uses and its module list does not name.
set (FIRMWARE_UPDATER_PLATFORM_LIBRARIES PNG::PNG JPEG::JPEG ZLIB::ZLIB dxgi)
