# Warnings and sanitizers apply to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(PT_WERROR)
    add_compile_options(-Werror)
endif()

if(PT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    # GCC warns that TSan cannot see Asio's standalone fences; its locks and atomics it does see.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-tsan)
    endif()
    add_link_options(-fsanitize=thread)
elseif(NOT PT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PT_SANITIZE must be empty, address or thread, not '${PT_SANITIZE}'")
endif()
