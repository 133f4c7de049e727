# The installed package's program as a pedal owner runs it unattended, on this
# machine where no pedal answers: it must end with -1 (255 to the shell) and
# give its reason on exactly one line of standard error. The package installed
# must be this build's. Run by scripts/package-check.sh once it has installed
# the package (FIRMWARE_UPDATER_TEST_INSTALLED=1); skipped otherwise.
#
#   cmake -DPROGRAM=/usr/bin/FirmwareUpdater -DPACKAGE=<package>
#         -DMANIFEST=<build's release manifest> -DPEDAL_PROBE=<PedalProbe> -P InstalledProgram.cmake
#
# The program would erase a pedal that answers on the machine's MIDI ports:
# CTest runs this only once PedalProbe has found none (the fixture
# NoPedalAnswers), and the script asks the probe again, for a run of its own.

if (NOT "$ENV{FIRMWARE_UPDATER_TEST_INSTALLED}" STREQUAL "1")
    message ("installed program: skipped; scripts/package-check.sh runs this once it has installed the package")
    return()
endif()

file (STRINGS "${MANIFEST}" versionLine REGEX "^debian-version: ")
string (REGEX REPLACE "^debian-version: " "" version "${versionLine}")
execute_process (COMMAND dpkg-query -W "-f=\${Status} \${Version}" "${PACKAGE}"
                 OUTPUT_VARIABLE installed ERROR_QUIET)
if (NOT installed STREQUAL "install ok installed ${version}")
    message (FATAL_ERROR "${PACKAGE} ${version}, this build's package, is not installed (dpkg-query says '${installed}')")
endif()

execute_process (COMMAND "${PEDAL_PROBE}" RESULT_VARIABLE probe OUTPUT_VARIABLE probeSaid ERROR_VARIABLE probeSaid)
if (NOT probe EQUAL 0)
    message (FATAL_ERROR "the installed program was not started: ${probeSaid}")
endif()

# The deadline only keeps a hang from stalling the run.
execute_process (COMMAND "${PROGRAM}" --autoupdate
                 RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
message ("exit code: ${code}")
message ("standard error:\n${errors}")

set (problems "")
if (NOT code MATCHES "^[0-9]+$")
    string (APPEND problems "the installed program was still running after 120 s (${code})\n")
elseif (NOT code EQUAL 255)
    string (APPEND problems "expected exit code 255 (-1), got ${code}\n")
endif()

# On a machine without a sound card the ALSA library itself reports, in its
# own "ALSA lib ..." lines, that it found no sequencer; those are the
# system's, not the program's.
string (REPLACE ";" "," errors "${errors}")
string (REPLACE "\n" ";" errorLines "${errors}")
set (lines 0)
foreach (line IN LISTS errorLines)
    if (NOT line MATCHES "^ALSA lib " AND line MATCHES "[^ \t\r]")
        math (EXPR lines "${lines} + 1")
    endif()
endforeach()
if (NOT lines EQUAL 1)
    string (APPEND problems "expected the program's reason on exactly one non-empty line of standard error, got ${lines}\n")
endif()

if (problems)
    message (FATAL_ERROR "${problems}")
endif()
message ("installed program: passed")
