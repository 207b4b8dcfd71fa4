#include "ServiceManagerNotify.h"

#ifdef __linux__
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>
#endif

namespace {

// The service manager's notification protocol (sd_notify(3)) is one datagram of text to the
// AF_UNIX socket that $NOTIFY_SOCKET names: a path, or an abstract name written with a leading
// '@'. It is written here rather than through libsystemd's sd_notify, which sends on a blocking
// socket: a manager whose queue is full (busy, or no longer reading) would hold the server at its
// start and at its stop. Sent without waiting, a message that finds the queue full is dropped;
// under systemd a start whose READY=1 is lost then times out and says so.
void notify([[maybe_unused]] std::string_view state) {
#ifdef __linux__
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (socketName == nullptr) {
        return;
    }
    const std::string_view name(socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() > sizeof address.sun_path ||
        (name.front() != '/' && name.front() != '@')) {
        return; // no socket this protocol can reach (newer managers also offer vsock)
    }
    name.copy(address.sun_path, name.size());
    if (name.front() == '@') {
        address.sun_path[0] = '\0';
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    ::sendto(fd, state.data(), state.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
    ::close(fd);
#endif
}

} // namespace

void notifyServiceManagerReady() {
    notify("READY=1");
}

void notifyServiceManagerStopping() {
    notify("STOPPING=1");
}
