# Prints one field of a configure preset of CMakePresets.json as CMake takes
# it, inherited values included: its build folder, or a cache variable it sets
# (nothing when it sets none). The scripts learn where a preset builds from
# here, not from what cmake prints.
#
#   cmake -DPRESET=<name> -DFIELD=binaryDir -P cmake/PresetField.cmake
#   cmake -DPRESET=<name> -DFIELD=cacheVariables.<NAME> -P cmake/PresetField.cmake
#
# The macros the presets use are expanded: ${sourceDir}, ${sourceParentDir},
# ${sourceDirName}, ${presetName} and ${dollar}; any other fails.

foreach (argument PRESET FIELD)
    if (NOT DEFINED ${argument})
        message (FATAL_ERROR "PresetField.cmake needs -D${argument}=...")
    endif()
endforeach()

get_filename_component (sourceDir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file (READ "${sourceDir}/CMakePresets.json" presets)
string (JSON presetCount LENGTH "${presets}" configurePresets)

# Sets <out> to the index of the configure preset called <name>.
function (preset_index name out)
    math (EXPR last "${presetCount} - 1")
    foreach (index RANGE ${last})
        string (JSON candidate GET "${presets}" configurePresets ${index} name)
        if (candidate STREQUAL name)
            set (${out} ${index} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message (FATAL_ERROR "CMakePresets.json has no configure preset named '${name}'")
endfunction()

# Sets <out> to the field's value in preset <name> or, as CMake does, in the
# first of the presets it inherits from that has it; <found> says whether one had it.
function (preset_field name path out found)
    preset_index ("${name}" index)
    string (JSON value ERROR_VARIABLE missing GET "${presets}" configurePresets ${index} ${path})
    if (NOT missing)
        # A cache variable may be written as { "type": ..., "value": ... }.
        string (JSON type TYPE "${presets}" configurePresets ${index} ${path})
        if (type STREQUAL "OBJECT")
            string (JSON value GET "${presets}" configurePresets ${index} ${path} value)
        endif()
        set (${out} "${value}" PARENT_SCOPE)
        set (${found} TRUE PARENT_SCOPE)
        return()
    endif()
    string (JSON parents ERROR_VARIABLE none GET "${presets}" configurePresets ${index} inherits)
    if (none)
        set (${found} FALSE PARENT_SCOPE)
        return()
    endif()
    string (JSON type TYPE "${presets}" configurePresets ${index} inherits)
    if (type STREQUAL "ARRAY")
        string (JSON count LENGTH "${presets}" configurePresets ${index} inherits)
        math (EXPR last "${count} - 1")
        set (parents "")
        foreach (position RANGE ${last})
            string (JSON parent GET "${presets}" configurePresets ${index} inherits ${position})
            list (APPEND parents "${parent}")
        endforeach()
    endif()
    foreach (parent IN LISTS parents)
        preset_field ("${parent}" "${path}" value parentHasIt)
        if (parentHasIt)
            set (${out} "${value}" PARENT_SCOPE)
            set (${found} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set (${found} FALSE PARENT_SCOPE)
endfunction()

string (REPLACE "." ";" path "${FIELD}")
preset_field ("${PRESET}" "${path}" value found)
if (NOT found AND FIELD STREQUAL "binaryDir")
    message (FATAL_ERROR "the configure preset ${PRESET} names no binaryDir, nor does one it inherits from")
endif()

get_filename_component (sourceParentDir "${sourceDir}" DIRECTORY)
get_filename_component (sourceDirName "${sourceDir}" NAME)
foreach (macro sourceDir sourceParentDir sourceDirName)
    string (REPLACE "\${${macro}}" "${${macro}}" value "${value}")
endforeach()
string (REPLACE "\${presetName}" "${PRESET}" value "${value}")
string (REPLACE "\${dollar}" "" unexpanded "${value}")
if (unexpanded MATCHES "\\$(env|penv|vendor)?\\{")
    message (FATAL_ERROR "PresetField.cmake does not expand the macro in '${value}' (preset ${PRESET}, ${FIELD})")
endif()
string (REPLACE "\${dollar}" "$" value "${value}")

execute_process (COMMAND "${CMAKE_COMMAND}" -E echo "${value}")
