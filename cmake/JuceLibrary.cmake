# The JUCE modules compile once per build, into a static library that also
# holds the system's own code (src/). Every executable links that one library.
# All JUCE compile definitions live here, so every target agrees on them
# (the one for modal loops is set for the tests in tests/CMakeLists.txt).

# add_juce_library (name MODULES juce::juce_core ...)
# A static library that compiles the given JUCE modules and hands their include
# paths and definitions on to whatever links it.
function (add_juce_library name)
    cmake_parse_arguments (ARG "" "" "MODULES" ${ARGN})

    add_library (${name} STATIC)

    target_link_libraries (${name}
        PRIVATE
            ${ARG_MODULES}
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)

    target_compile_definitions (${name}
        PUBLIC
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            JUCE_STANDALONE_APPLICATION=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_JACK=0
            # A debug build logs every failed jassert, so that the tests can fail on it.
            $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>
            JUCE_APPLICATION_NAME_STRING="$<TARGET_PROPERTY:${name},JUCE_PRODUCT_NAME>"
            JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

    # Modal loops: the JUCE modules compile them, so that the tests can run
    # the message loop until a condition holds (runDispatchLoopUntil, with
    # JUCE_MODAL_LOOPS_PERMITTED set where they include JUCE); the system's
    # own code compiles without them and cannot start one. The switch adds
    # functions and default arguments, no data members or virtuals, so both
    # compilations agree on every type.
    foreach (module ${ARG_MODULES})
        if (TARGET ${module})
            get_target_property (moduleSources ${module} INTERFACE_SOURCES)
            if (moduleSources)
                list (FILTER moduleSources INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
                set_source_files_properties (${moduleSources} TARGET_DIRECTORY ${name}
                                             PROPERTIES COMPILE_DEFINITIONS JUCE_MODAL_LOOPS_PERMITTED=1)
            endif()
        endif()
    endforeach()

    set_target_properties (${name} PROPERTIES JUCE_PRODUCT_NAME "FirmwareUpdater")

    # The module targets are linked privately (so their sources compile here only);
    # their include paths and definitions still have to reach the library's users.
    target_include_directories (${name}
        INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${name}
        INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)

    target_include_directories (${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
