# The package's version for a firmware version (cmake/DebianVersion.cmake), as
# dpkg orders it: a pre-release sorts below its release and above the release
# before it, so that apt upgrades along the way, and a placeholder build below
# the release build of the same firmware. (Placeholder builds of different
# firmware versions are never installed one over another, so their order is
# not checked: "~rc1~placeholder" sorts above "~placeholder".) Run with
# -DDPKG=<dpkg>.
cmake_minimum_required (VERSION 3.22)
include ("${CMAKE_CURRENT_LIST_DIR}/../../cmake/DebianVersion.cmake")

set (failures "")

function (package_version firmwareVersion placeholder outputVariable)
    firmware_debian_version ("${firmwareVersion}" version)
    set (version "2.0+fw${version}")
    if (placeholder)
        string (APPEND version "~placeholder")
    endif()
    set (${outputVariable} "${version}" PARENT_SCOPE)
endfunction()

# lower firmware version|higher firmware version: the package of the first must sort below.
foreach (row "1.1.0-rc1|1.1.0" "1.1.0~beta|1.1.0" "1.1.0rc1|1.1.0" "1.1.0.beta2|1.1.0" "1.1.0-alpha|1.1.0-beta"
             "1.1.0-beta|1.1.0-rc1" "1.1.0-rc1|1.1.0-rc2" "1.0.9|1.1.0-rc1" "1.0.8|1.0.9" "1.0.8|1.0.10"
             "1.1.0|1.1.1-rc1" "1.1.0-RC1|1.1.0" "1.1.0_rc1|1.1.0")
    string (REPLACE "|" ";" row "${row}")
    list (GET row 0 lower)
    list (GET row 1 higher)
    package_version ("${lower}" OFF lowerPackage)
    package_version ("${higher}" OFF higherPackage)
    execute_process (COMMAND "${DPKG}" --compare-versions "${lowerPackage}" lt "${higherPackage}"
                     RESULT_VARIABLE below)
    if (NOT below EQUAL 0)
        list (APPEND failures "firmware ${lower} is packaged as ${lowerPackage}, which does not sort below ${higherPackage} (firmware ${higher})")
    endif()
    # A placeholder build sorts below the release build of the same firmware.
    package_version ("${lower}" ON placeholderPackage)
    package_version ("${lower}" OFF releasePackage)
    execute_process (COMMAND "${DPKG}" --compare-versions "${placeholderPackage}" lt "${releasePackage}"
                     RESULT_VARIABLE below)
    if (NOT below EQUAL 0)
        list (APPEND failures "${placeholderPackage} does not sort below ${releasePackage}")
    endif()
endforeach()

# Every version is one that dpkg accepts, with nothing of the firmware's lost.
foreach (row "1.0.8|1.0.8" "1.1.0-rc1|1.1.0~rc1" "1.1.0~beta|1.1.0~beta" "1.1.0rc1|1.1.0~rc1"
             "1.1.0 beta|1.1.0~beta" "1.1.0-1|1.1.0.1" "1.0.8+hotfix1|1.0.8+hotfix1")
    string (REPLACE "|" ";" row "${row}")
    list (GET row 0 firmwareVersion)
    list (GET row 1 expected)
    firmware_debian_version ("${firmwareVersion}" version)
    if (NOT version STREQUAL expected)
        list (APPEND failures "firmware '${firmwareVersion}' is packaged as '${version}', expected '${expected}'")
    endif()
    execute_process (COMMAND "${DPKG}" --validate-version "2.0+fw${version}" RESULT_VARIABLE valid ERROR_VARIABLE why)
    if (NOT valid EQUAL 0)
        list (APPEND failures "2.0+fw${version} is not a valid Debian version: ${why}")
    endif()
endforeach()

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()
message (STATUS "Debian versions: pre-releases and placeholders sort below their releases")
