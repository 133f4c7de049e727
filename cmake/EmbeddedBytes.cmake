# embed_bytes_in_library (<target> INPUT <file> OUTPUT <file.cpp> NAMESPACE <ns> NAME <name>)
# Compiles a file's bytes into productLibrary: EmbedBytes.cmake writes them as
# <OUTPUT> in the build folder, and <target>, made in the calling folder,
# brings that up to date. The library is made in the top folder: it learns of
# the generated source from this target.
function (embed_bytes_in_library target)
    cmake_parse_arguments (ARG "" "INPUT;OUTPUT;NAMESPACE;NAME" "" ${ARGN})
    get_filename_component (outputDir "${ARG_OUTPUT}" DIRECTORY)
    add_custom_command (
        OUTPUT "${ARG_OUTPUT}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${outputDir}"
        COMMAND "${CMAKE_COMMAND}" "-DINPUT=${ARG_INPUT}" "-DOUTPUT=${ARG_OUTPUT}"
                "-DNAMESPACE=${ARG_NAMESPACE}" "-DNAME=${ARG_NAME}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake"
        DEPENDS "${ARG_INPUT}" "${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake"
        VERBATIM)
    add_custom_target (${target} DEPENDS "${ARG_OUTPUT}")
    set_source_files_properties ("${ARG_OUTPUT}" TARGET_DIRECTORY ${productLibrary} PROPERTIES GENERATED TRUE)
    target_sources (${productLibrary} PRIVATE "${ARG_OUTPUT}")
    add_dependencies (${productLibrary} ${target})
endfunction()
