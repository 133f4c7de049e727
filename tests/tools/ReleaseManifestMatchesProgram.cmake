# The release manifest (cmake/WriteReleaseManifest.cmake) names what the
# program carries: its product, firmware version, id, image size and
# placeholder verdict equal the ones the embedder compiled into the program,
# its image SHA-256 is that of the image file, and its C++ header holds the
# same lines as the text. Run with -DMANIFEST=<release-manifest.txt>
# -DHEADER=<ReleaseManifest.h> -DEMBEDDED=<generated EmbeddedImage.cpp> -DIMAGE=<syx>.
cmake_minimum_required (VERSION 3.22)

set (failures "")

file (STRINGS "${MANIFEST}" lines)
set (keys "")
foreach (line ${lines})
    if (NOT line MATCHES "^([a-z0-9-]+): (.*)$")
        list (APPEND failures "not a \"key: value\" line: '${line}'")
        continue()
    endif()
    set (manifest_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list (APPEND keys "${CMAKE_MATCH_1}")
endforeach()

foreach (key program-version product firmware-version firmware-id firmware-id-hex image image-bytes
             image-sha256 build debian-version source-commit source-tree)
    if (NOT DEFINED manifest_${key} OR manifest_${key} STREQUAL "")
        list (APPEND failures "the manifest has no value for ${key}")
    endif()
endforeach()

# What the program carries, as the embedder wrote it.
file (READ "${EMBEDDED}" embedded LIMIT 4096)
string (REGEX MATCH "productName\\[\\] = \"([^\"]*)\"" found "${embedded}")
set (programProduct "${CMAKE_MATCH_1}")
string (REGEX MATCH "firmwareVersion\\[\\] = \"([^\"]*)\"" found "${embedded}")
set (programVersion "${CMAKE_MATCH_1}")
string (REGEX MATCH "firmwareId = (-?[0-9]+);" found "${embedded}")
set (programId "${CMAKE_MATCH_1}")
if (programId LESS 0) # the pedal's number is unsigned; the program keeps it in an int32
    math (EXPR programId "${programId} + 4294967296")
endif()
string (REGEX MATCH "imageSize = ([0-9]+)u;" found "${embedded}")
set (programImageSize "${CMAKE_MATCH_1}")
string (REGEX MATCH "isPlaceholder = (true|false);" found "${embedded}")
if (CMAKE_MATCH_1 STREQUAL "true")
    set (programBuild placeholder)
else()
    set (programBuild release)
endif()
file (SHA256 "${IMAGE}" imageSha256)

foreach (pair "product|${programProduct}" "firmware-version|${programVersion}" "firmware-id|${programId}"
              "image-bytes|${programImageSize}" "build|${programBuild}" "image-sha256|${imageSha256}")
    string (REPLACE "|" ";" pair "${pair}")
    list (GET pair 0 key)
    list (GET pair 1 expected)
    if (NOT "${manifest_${key}}" STREQUAL "${expected}")
        list (APPEND failures "${key}: the manifest says '${manifest_${key}}', the program carries '${expected}'")
    endif()
endforeach()

math (EXPR idFromHex "${manifest_firmware-id-hex}")
if (NOT idFromHex STREQUAL manifest_firmware-id)
    list (APPEND failures "firmware-id ${manifest_firmware-id} and firmware-id-hex ${manifest_firmware-id-hex} differ")
endif()

# The header for C++ carries every line of the text, in order.
file (READ "${HEADER}" header)
foreach (key ${keys})
    string (REPLACE "\\" "\\\\" value "${manifest_${key}}")
    string (REPLACE "\"" "\\\"" value "${value}")
    string (FIND "${header}" "{ \"${key}\", \"${value}\" }" entry)
    string (FIND "${header}" "\"${key}: ${value}\\n\"" textLine)
    if (entry EQUAL -1 OR textLine EQUAL -1)
        list (APPEND failures "ReleaseManifest.h does not carry '${key}: ${manifest_${key}}'")
    endif()
endforeach()

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()
message (STATUS "release-manifest.txt names what the program carries")
