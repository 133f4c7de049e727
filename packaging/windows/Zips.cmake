# The steps around CPack's making of the Windows zips (the target
# FirmwareUpdaterZips, packaging/windows/WindowsZips.cmake):
#
#   cmake -DSTEP=before -DFOLDER=<build> -P Zips.cmake
#       removes the zips, checksums and SHA256SUMS of an earlier run, whatever
#       their names, so that the folder holds only what this run makes
#   cmake -DSTEP=after -DFOLDER=<build> -DPROGRAM_ZIP=<name> -DDEMO_ZIP=<name>
#         -DMANIFEST=<build's release manifest> -DKIND=placeholder|release
#         -DWRESTOOL=<wrestool> -P Zips.cmake
#       writes SHA256SUMS from CPack's checksum files and checks the zips,
#       from the zips themselves: their listing, that each holds exactly its
#       program and texts, that the programs kept their icon and version
#       information, that every text has Windows line ends, that README.txt is
#       for Windows users, that the notices name every library linked
#       statically and the font, that the release manifest is the build's and
#       says placeholder or release as the configure step did, and that
#       SHA256SUMS verifies.

if (STEP STREQUAL "before")
    file (GLOB earlier
          "${FOLDER}/FirmwareUpdater-*-windows-x64.zip" "${FOLDER}/FirmwareUpdater-*-windows-x64.zip.sha256"
          "${FOLDER}/FirmwareUpdaterDemo-*-windows-x64.zip" "${FOLDER}/FirmwareUpdaterDemo-*-windows-x64.zip.sha256")
    file (REMOVE "${FOLDER}/SHA256SUMS" ${earlier})
    file (REMOVE_RECURSE "${FOLDER}/zip-check")
    return()
endif()

foreach (argument FOLDER PROGRAM_ZIP DEMO_ZIP MANIFEST KIND WRESTOOL)
    if (NOT DEFINED ${argument})
        message (FATAL_ERROR "Zips.cmake needs -D${argument}=...")
    endif()
endforeach()

set (problems "")
function (problem text)
    set (problems "${problems}  ${text}\n" PARENT_SCOPE)
endfunction()

# SHA256SUMS: CPack's checksum lines ("<hash>  <zip>"), the program's first.
set (sums "")
foreach (name "${PROGRAM_ZIP}" "${DEMO_ZIP}")
    file (READ "${FOLDER}/${name}.zip.sha256" line)
    string (APPEND sums "${line}")
endforeach()
file (WRITE "${FOLDER}/SHA256SUMS" "${sums}")

set (unpacked "${FOLDER}/zip-check")
file (REMOVE_RECURSE "${unpacked}")
set (texts README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt release-manifest.txt)
file (READ "${MANIFEST}" buildManifest)

foreach (pair "${PROGRAM_ZIP}|FirmwareUpdater" "${DEMO_ZIP}|FirmwareUpdaterDemo")
    string (REPLACE "|" ";" pair "${pair}")
    list (GET pair 0 name)
    list (GET pair 1 program)
    set (zip "${FOLDER}/${name}.zip")

    message ("== ${name}.zip")
    execute_process (COMMAND "${CMAKE_COMMAND}" -E tar tvf "${zip}")

    # Exactly the program and its texts, in a folder of the zip's name.
    file (ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${unpacked}/${name}")
    file (GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${unpacked}/${name}" "${unpacked}/${name}/*")
    set (expected "${name}/${program}.exe")
    foreach (text ${texts})
        list (APPEND expected "${name}/${text}")
    endforeach()
    list (SORT found)
    list (SORT expected)
    if (NOT found STREQUAL expected)
        list (JOIN found ", " foundText)
        problem ("${name}.zip does not hold exactly ${program}.exe, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and release-manifest.txt: it holds ${foundText}")
        continue()
    endif()
    set (content "${unpacked}/${name}/${name}")

    # Explorer shows the icon and the version; both must survive the strip.
    execute_process (COMMAND "${WRESTOOL}" -l "${content}/${program}.exe" OUTPUT_VARIABLE resources RESULT_VARIABLE result)
    if (NOT result EQUAL 0 OR NOT resources MATCHES "type=group_icon" OR NOT resources MATCHES "type=version")
        problem ("${program}.exe in ${name}.zip lacks its icon or its version information")
    endif()

    # Every line ends in CR LF: no line without its CR, and no bare CR. Read
    # as bytes ("0d,0a,..."): file (READ) as text drops the CRs.
    foreach (text ${texts})
        file (READ "${content}/${text}" hex HEX)
        string (REGEX REPLACE "(..)" "\\1," bytes "${hex}")
        string (LENGTH "${bytes}" length)
        string (REPLACE "0a," "" withoutLf "${bytes}")
        string (LENGTH "${withoutLf}" shorter)
        math (EXPR lines "(${length} - ${shorter}) / 3")
        string (REPLACE "0d,0a," "" withoutCrLf "${bytes}")
        string (LENGTH "${withoutCrLf}" shorter)
        math (EXPR crLfLines "(${length} - ${shorter}) / 6")
        if (lines EQUAL 0 OR NOT crLfLines EQUAL lines OR withoutCrLf MATCHES "0d,")
            problem ("${name}/${text} does not have Windows line ends throughout (${crLfLines} of ${lines} lines end in CR LF)")
        endif()
    endforeach()

    # As text, without the CRs.
    file (READ "${content}/release-manifest.txt" manifest)
    if (NOT manifest STREQUAL buildManifest)
        problem ("${name}/release-manifest.txt is not the build's release manifest")
    endif()
    if (NOT manifest MATCHES "(^|\n)build: ${KIND}\n")
        problem ("release-manifest.txt in ${name}.zip does not say build: ${KIND}")
    endif()
endforeach()

set (programContent "${unpacked}/${PROGRAM_ZIP}/${PROGRAM_ZIP}")
if (EXISTS "${programContent}/README.txt")
    # README.txt is for Windows users: no shell commands of other systems.
    file (STRINGS "${programContent}/README.txt" readmeLines)
    set (number 0)
    foreach (line IN LISTS readmeLines)
        math (EXPR number "${number} + 1")
        if (line MATCHES "(^|[ \t\r])(\\./|sudo |apt(-get)? |sha256sum|cmake |tools/|scripts/)")
            problem ("${PROGRAM_ZIP}/README.txt holds a command that is not for Windows, line ${number}: ${line}")
        endif()
    endforeach()
    file (READ "${programContent}/README.txt" readme)
    string (FIND "${readme}" "start /wait FirmwareUpdater.exe --autoupdate" at)
    if (at LESS 0)
        problem ("${PROGRAM_ZIP}/README.txt does not show the unattended run")
    endif()
    string (FIND "${readme}" "%APPDATA%\\FirmwareUpdater\\logs\\" at)
    if (at LESS 0)
        problem ("${PROGRAM_ZIP}/README.txt does not say where the log is")
    endif()
endif()

if (EXISTS "${programContent}/THIRD-PARTY-NOTICES.txt")
    # The notices cover every library linked statically, and the font compiled in.
    file (READ "${programContent}/THIRD-PARTY-NOTICES.txt" notices)
    foreach (library "JUCE" "libpng" "libjpeg-turbo" "zlib" "MinGW-w64 runtime" "libstdc++ and libgcc" "DejaVu Sans")
        string (REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${library}")
        if (NOT notices MATCHES "(^|\n)[0-9]\\. ${pattern}")
            problem ("THIRD-PARTY-NOTICES.txt has no section for ${library}")
        endif()
    endforeach()
    string (FIND "${notices}" "GCC RUNTIME LIBRARY EXCEPTION" at)
    if (at LESS 0)
        problem ("THIRD-PARTY-NOTICES.txt lacks the text of the GCC Runtime Library Exception")
    endif()
endif()

# SHA256SUMS verifies: each line's hash is its zip's.
message ("== SHA256SUMS")
message ("${sums}")
string (REGEX MATCHALL "[0-9a-f]+  [^\n]+" sumLines "${sums}")
list (LENGTH sumLines count)
if (NOT count EQUAL 2)
    problem ("SHA256SUMS does not have one line for each zip")
endif()
foreach (line IN LISTS sumLines)
    string (REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\1" hash "${line}")
    string (REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\2" file "${line}")
    file (SHA256 "${FOLDER}/${file}" actual)
    if (actual STREQUAL hash)
        message ("${file}: OK")
    else()
        problem ("SHA256SUMS does not verify for ${file}")
    endif()
endforeach()

if (problems)
    message (FATAL_ERROR "The Windows zips are not as they should be:\n${problems}")
endif()
foreach (name "${PROGRAM_ZIP}" "${DEMO_ZIP}")
    file (SIZE "${FOLDER}/${name}.zip" bytes)
    message ("${FOLDER}/${name}.zip: ${bytes} bytes")
endforeach()
