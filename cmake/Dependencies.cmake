find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
# JSON for port-test's --json report, and for the tests that read it back.
find_package(nlohmann_json REQUIRED)

# pt_use_moc(target...): Qt's meta-object compiler for targets that declare QObject classes. No
# target runs uic or rcc on its own: forms go through qt_wrap_ui, resources through
# qt_add_resources.
function(pt_use_moc)
    set_target_properties(${ARGN} PROPERTIES AUTOMOC ON)
endfunction()

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks aligned_alloc or operator new for its handler memory by a macro that only the
# standard library's headers define, so a file that includes Asio first would allocate one way
# and another free the other way; one choice for every file.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
    ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(asio INTERFACE Threads::Threads)
# ThreadSanitizer does not model the fences around Asio's handler calls (GCC rejects them); each
# io_context's own mutexes already order those calls, and TSan sees those.
if(PT_SANITIZE STREQUAL "thread")
    target_compile_definitions(asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()
