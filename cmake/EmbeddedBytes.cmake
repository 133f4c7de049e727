# embed_files_in_library (<target> HEADER <name.h> NAMESPACE <ns> FILES <file>...)
# Compiles files' bytes into productLibrary through JUCE's juce_add_binary_data:
# <target> is a library of their bytes, written at build time by JUCE's
# juceaide, and the library's sources include <name.h> and reach them through
# <ns>::namedResourceList and <ns>::getNamedResource, whatever the files are
# called. The files must exist when the build is configured.
#
# JUCE's step writes the bytes again only when the list of files changes;
# here it also follows the files themselves, so that a changed font or icon
# reaches the program without a clean build. juceaide leaves alone a file
# whose content it would not change, which would then look out of date for
# ever: the step gives its files the time it ran.
function (embed_files_in_library target)
    cmake_parse_arguments (ARG "" "HEADER;NAMESPACE" "FILES" ${ARGN})
    juce_add_binary_data (${target} HEADER_NAME "${ARG_HEADER}" NAMESPACE "${ARG_NAMESPACE}" SOURCES ${ARG_FILES})
    # What JUCE's step writes, by JUCE's own naming (JUCEUtils.cmake): a
    # source for each file, then the header.
    set (folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    set (written "")
    list (LENGTH ARG_FILES count)
    foreach (index RANGE 1 ${count})
        list (APPEND written "${folder}/BinaryData${index}.cpp")
    endforeach()
    list (APPEND written "${folder}/${ARG_HEADER}")
    add_custom_command (OUTPUT "${folder}/BinaryData1.cpp" APPEND
                        DEPENDS ${ARG_FILES}
                        COMMAND "${CMAKE_COMMAND}" -E touch_nocreate ${written})
    target_link_libraries (${productLibrary} PRIVATE ${target})
endfunction()
