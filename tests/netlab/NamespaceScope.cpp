/*
 * Opens the thread's present network namespace, enters the host's, and goes back through the kept
 * descriptor at the end. setns() moves only the calling thread, so a scope must end on the thread
 * that began it, and nested scopes innermost first.
 */
#include "NamespaceScope.h"

#include "NetNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

int openOrThrow(const std::string& path) {
    // Close-on-exec keeps programs started meanwhile from inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    return fd;
}

} // namespace

NamespaceScope::NamespaceScope(const NetNamespace& host)
    : previous_(openOrThrow("/proc/thread-self/ns/net")) {
    const int target = openOrThrow(host.path());
    const int entered = ::setns(target, CLONE_NEWNET);
    // Saved because close() may overwrite errno.
    const int error = errno;
    ::close(target);
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (entered != 0) {
        ::close(previous_);
        throw std::system_error(error, std::generic_category(), "cannot enter " + host.name());
    }
}

NamespaceScope::~NamespaceScope() {
    // A thread left in a lab host would make its sockets there from now on: better to stop.
    if (::setns(previous_, CLONE_NEWNET) != 0)
        std::abort();
    ::close(previous_);
}
