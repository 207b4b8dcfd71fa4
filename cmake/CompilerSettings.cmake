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
    add_link_options(-fsanitize=thread)
elseif(NOT PT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PT_SANITIZE must be empty, address or thread, not '${PT_SANITIZE}'")
endif()
# A sanitizer build is for its reports, and line tables give them every frame, inlined ones too;
# full debug information would take a third of its compile time.
if(NOT PT_SANITIZE STREQUAL "")
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Fuzzing builds instrument all code for libFuzzer's coverage and check it with ASan and UBSan;
# only the fuzz targets link libFuzzer's main.
if(PT_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "PT_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(NOT PT_SANITIZE STREQUAL "")
        message(FATAL_ERROR "PT_FUZZ brings its own sanitizers; leave PT_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
