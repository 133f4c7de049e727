# The firmware's version within a Debian version. dpkg sorts a "~" below
# everything, even the end of the version, so a pre-release is written with
# one: 1.1.0-rc1, 1.1.0rc1, 1.1.0.beta2 and 1.1.0~beta become 1.1.0~rc1,
# 1.1.0~rc1, 1.1.0~beta2 and 1.1.0~beta, each below 1.1.0. Any other character
# that a Debian version cannot hold becomes ".".
#
#   firmware_debian_version (<firmware version> <output variable>)
function (firmware_debian_version firmwareVersion outputVariable)
    set (version "${firmwareVersion}")
    if (version MATCHES "^([0-9]+(\\.[0-9]+)*)[-_.~ ]?([A-Za-z].*)$")
        set (version "${CMAKE_MATCH_1}~${CMAKE_MATCH_3}")
    endif()
    string (REGEX REPLACE "[^A-Za-z0-9.+~]" "." version "${version}")
    set (${outputVariable} "${version}" PARENT_SCOPE)
endfunction()
