#include "HoldingServer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the serving thread looks whether it is to stop.
constexpr int StopCheckMs = 20;
// A client writes its requests and its end at once; one that does not is not waited for longer.
constexpr int RequestsMs = 5000;

// Reads until the client's end of the stream, or for RequestsMs.
void readToTheEnd(int connection) {
    char chunk[64];
    pollfd waitFor{connection, POLLIN, 0};
    while (::poll(&waitFor, 1, RequestsMs) > 0 && ::read(connection, chunk, sizeof chunk) > 0) {
    }
}

} // namespace

HoldingServer::HoldingServer() {
    listener_ = ListenOnLoopback(64);
    port_ = LoopbackAddress::portOf(listener_);
    thread_ = std::thread([this] { serve(); });
}

HoldingServer::~HoldingServer() {
    stopping_ = true;
    thread_.join();
    for (const int fd : held_) {
        ::close(fd);
    }
    ::close(listener_);
}

void HoldingServer::serve() {
    while (!stopping_) {
        pollfd waitFor{listener_, POLLIN, 0};
        if (::poll(&waitFor, 1, StopCheckMs) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        readToTheEnd(connection);
        if (++accepted_ == 1) {
            ::close(connection);
        } else {
            held_.push_back(connection);
        }
    }
}
