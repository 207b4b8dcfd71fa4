#pragma once

#include "Descriptor.h"

class NetNamespace;

// Moves the calling thread into a lab host's network namespace until the scope ends. Sockets
// made meanwhile, and processes started from this thread, belong to that host: this is how the
// tool's form and the servers run "on" a host while the test process stays one process.
class NamespaceScope {
public:
    // Throws std::system_error when the thread cannot enter it.
    explicit NamespaceScope(const NetNamespace& host);
    ~NamespaceScope();

    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

private:
    Descriptor previous_;
};
