#pragma once

#include <cstdint>

// Called on the receiving thread of `port` once it has stopped receiving, while the destruction of
// its receiver still waits for it. The program's own definition does nothing. It sits alone in its
// file, so that an executable that links an object file defining it runs that one instead: the
// linker takes a library's file only for a name that is still undefined.
void receivingThreadStopped(std::uint16_t port);
