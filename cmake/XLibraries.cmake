# The X libraries that JUCE opens by name when the first window opens, each
# as its file name and the Debian package that has it. Neither the linker nor
# dpkg-shlibdeps sees them: the package depends on them through this list, and
# the address build links them in (Sanitizers.cmake). scripts/package-check.sh
# reads the packages with `cmake -P cmake/XLibraries.cmake`.
set (juceXLibraries
    libX11.so.6 libx11-6
    libXext.so.6 libxext6
    libXcursor.so.1 libxcursor1
    libXinerama.so.1 libxinerama1
    libXrender.so.1 libxrender1
    libXrandr.so.2 libxrandr2)

set (juceXLibraryFiles "")
set (juceXLibraryPackages "")
set (remaining ${juceXLibraries})
while (remaining)
    list (POP_FRONT remaining file package)
    list (APPEND juceXLibraryFiles "${file}")
    list (APPEND juceXLibraryPackages "${package}")
endwhile()
unset (remaining)

if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach (package ${juceXLibraryPackages})
        message ("${package}")
    endforeach()
endif()
