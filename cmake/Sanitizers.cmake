# SANITIZE=address (with undefined behaviour) or SANITIZE=thread, for every target.
set (SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if (SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # The address build is the debug build (JUCE's assertions on); a little
    # optimisation keeps its tests from crawling.
    add_compile_options ($<$<CONFIG:Debug>:-O1>)
    add_link_options (-fsanitize=address,undefined)
    # JUCE opens the X libraries at run time and closes them at exit, which
    # leaves LeakSanitizer with frames it cannot name. Linked in, they stay
    # loaded, so what they keep for the process's life can be suppressed by name.
    include ("${CMAKE_CURRENT_LIST_DIR}/XLibraries.cmake")
    list (TRANSFORM juceXLibraryFiles PREPEND "-l:" OUTPUT_VARIABLE linkedXLibraries)
    add_link_options (-Wl,--no-as-needed ${linkedXLibraries} -Wl,--as-needed)
elseif (SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT SANITIZE STREQUAL "")
    message (FATAL_ERROR "SANITIZE must be empty, address or thread, not '${SANITIZE}'")
endif()
