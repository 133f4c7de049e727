# The release date (cmake/ReleaseDate.cmake): SOURCE_DATE_EPOCH's where it is
# set, else the source's last commit's. Run with -DSOURCE=<source folder>
# -DGIT=<git>.
cmake_minimum_required (VERSION 3.22)
include ("${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReleaseDate.cmake")

set (failures "")

# epoch|date|RFC 2822 date
foreach (row "0|1970-01-01|Thu, 01 Jan 1970 00:00:00 +0000"
             "1797595200|2026-12-18|Fri, 18 Dec 2026 12:00:00 +0000"
             "1709164799|2024-02-28|Wed, 28 Feb 2024 23:59:59 +0000")
    string (REPLACE "|" ";" row "${row}")
    list (GET row 0 epoch)
    list (GET row 1 expectedDate)
    list (GET row 2 expectedRfc)
    set (ENV{SOURCE_DATE_EPOCH} "${epoch}")
    release_date ("${SOURCE}" date rfc)
    if (NOT date STREQUAL expectedDate OR NOT rfc STREQUAL expectedRfc)
        string (APPEND failures "  SOURCE_DATE_EPOCH=${epoch}: ${date} / ${rfc}, expected ${expectedDate} / ${expectedRfc}\n")
    endif()
endforeach()
unset (ENV{SOURCE_DATE_EPOCH})

# Without it, in a tree with its history: the last commit's date, in UTC.
set (ENV{TZ} UTC)
# To the second, so that the configure day would not pass for it.
execute_process (COMMAND "${GIT}" -C "${SOURCE}" log -1 "--format=%cd"
                         "--date=format-local:%Y-%m-%d|%a, %d %b %Y %H:%M:%S +0000"
                 OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE gitResult ERROR_QUIET)
if (gitResult EQUAL 0)
    string (REPLACE "|" ";" commit "${commit}")
    list (GET commit 0 commitDate)
    list (GET commit 1 commitRfc)
    release_date ("${SOURCE}" date rfc)
    if (NOT date STREQUAL commitDate OR NOT rfc STREQUAL commitRfc)
        string (APPEND failures "  without SOURCE_DATE_EPOCH: ${date} / ${rfc}, expected the last commit's ${commitDate} / ${commitRfc}\n")
    endif()
    if (DEFINED ENV{SOURCE_DATE_EPOCH})
        string (APPEND failures "  SOURCE_DATE_EPOCH was left set after the release date was taken\n")
    endif()
else()
    message ("the source is not a git tree: the commit's date is not checked")
endif()

if (failures)
    message (FATAL_ERROR "release dates:\n${failures}")
endif()
