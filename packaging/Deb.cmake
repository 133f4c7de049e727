# The step after CPack's making of the .deb (the target FirmwareUpdaterDeb,
# packaging/Packaging.cmake):
#
#   cmake -DFOLDER=<package folder> -P Deb.cmake
#
# writes SHA256SUMS beside the package from CPack's checksum file
# ("<hash>  <file>"), as the Windows build does for its zips, and fails unless
# the folder holds exactly one package and one checksum file.

if (NOT DEFINED FOLDER)
    message (FATAL_ERROR "Deb.cmake needs -DFOLDER=...")
endif()

file (GLOB debs "${FOLDER}/*.deb")
file (GLOB sums "${FOLDER}/*.deb.sha256")
list (LENGTH debs debCount)
list (LENGTH sums sumCount)
if (NOT debCount EQUAL 1 OR NOT sumCount EQUAL 1)
    message (FATAL_ERROR "expected one .deb and its .sha256 in ${FOLDER}, found: ${debs} ${sums}")
endif()

file (READ "${sums}" line)
string (STRIP "${line}" line)
get_filename_component (debName "${debs}" NAME)
if (NOT line MATCHES "^[0-9a-f]+  .+$")
    message (FATAL_ERROR "CPack's checksum file is not a checksum line: ${line}")
endif()
string (REGEX REPLACE "^[0-9a-f]+  " "" named "${line}")
if (NOT named STREQUAL debName)
    message (FATAL_ERROR "CPack's checksum file names ${named}, not ${debName}")
endif()
file (WRITE "${FOLDER}/SHA256SUMS" "${line}\n")
