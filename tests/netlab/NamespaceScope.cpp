#include "NamespaceScope.h"

#include "NetNamespace.h"

#include <fcntl.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

Descriptor openOrThrow(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    return fd;
}

} // namespace

NamespaceScope::NamespaceScope(const NetNamespace& host)
    : previous_(openOrThrow("/proc/thread-self/ns/net")) {
    const Descriptor target = openOrThrow(host.path());
    if (::setns(target.get(), CLONE_NEWNET) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot enter " + host.name());
}

NamespaceScope::~NamespaceScope() {
    // A thread left in a lab host would make its sockets there from now on: better to stop.
    if (::setns(previous_.get(), CLONE_NEWNET) != 0)
        std::abort();
}
