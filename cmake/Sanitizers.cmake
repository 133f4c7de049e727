# SANITIZE=address (with undefined behaviour) or SANITIZE=thread, for every target.
set (SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if (SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT SANITIZE STREQUAL "")
    message (FATAL_ERROR "SANITIZE must be empty, address or thread, not '${SANITIZE}'")
endif()
