# Writes a file's bytes as a C++ source, so that the program carries them and
# reads no file at run time:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<name> -P EmbedBytes.cmake
# defines `const unsigned char <ns>::<name>[]` and `const std::size_t <ns>::<name>Size`.
foreach (argument INPUT OUTPUT NAMESPACE NAME)
    if (NOT DEFINED ${argument})
        message (FATAL_ERROR "EmbedBytes.cmake needs -D${argument}=...")
    endif()
endforeach()

file (READ "${INPUT}" hex HEX)
string (LENGTH "${hex}" hexLength)
math (EXPR byteCount "${hexLength} / 2")
# Sixteen bytes a line.
string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string (REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
string (REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
get_filename_component (inputName "${INPUT}" NAME)

string (CONCAT source
        "// Made from ${inputName} by cmake/EmbedBytes.cmake at build time.\n"
        "#include <cstddef>\n\n"
        "namespace ${NAMESPACE}\n{\n"
        "extern const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
        "extern const std::size_t ${NAME}Size = ${byteCount};\n"
        "} // namespace ${NAMESPACE}\n")

file (WRITE "${OUTPUT}" "${source}")
