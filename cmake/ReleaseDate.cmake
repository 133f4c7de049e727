# The release date that the manual page, the Debian changelog and the
# AppStream release carry:
#
#   release_date (<source folder> <date variable> <RFC 2822 variable>)
#
# sets the first to 2026-12-15 and the second to "Tue, 15 Dec 2026 12:34:56
# +0000". The date is SOURCE_DATE_EPOCH's where the builder sets it (a
# reproducible build), else the source's last commit's, else, in a tree
# without its history, the day of the configure step. Taken when the build is
# configured.
function (release_date sourceFolder dateVariable rfc2822Variable)
    set (setHere FALSE)
    if (NOT DEFINED ENV{SOURCE_DATE_EPOCH})
        find_package (Git QUIET)
        if (GIT_FOUND)
            execute_process (COMMAND "${GIT_EXECUTABLE}" -C "${sourceFolder}" log -1 --format=%ct
                             OUTPUT_VARIABLE commitTime OUTPUT_STRIP_TRAILING_WHITESPACE
                             RESULT_VARIABLE gitResult ERROR_QUIET)
            if (gitResult EQUAL 0 AND commitTime MATCHES "^[0-9]+$")
                # string (TIMESTAMP) reads it.
                set (ENV{SOURCE_DATE_EPOCH} "${commitTime}")
                set (setHere TRUE)
            endif()
        endif()
    endif()

    string (TIMESTAMP date "%Y-%m-%d" UTC)
    string (TIMESTAMP rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
    if (setHere)
        unset (ENV{SOURCE_DATE_EPOCH})
    endif()

    set (${dateVariable} "${date}" PARENT_SCOPE)
    set (${rfc2822Variable} "${rfc2822}" PARENT_SCOPE)
endfunction()
