#include "RefusingServer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <chrono>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the accepting thread looks whether it is to stop.
constexpr int StopCheckMs = 20;
// Between the two parts of a notice: long enough for the client to have read the first by itself.
constexpr std::chrono::milliseconds PartPause{200};

void sendPart(int connection, std::string_view part) {
    ::send(connection, part.data(), part.size(), MSG_NOSIGNAL);
}

} // namespace

RefusingServer::RefusingServer(std::string notice, std::size_t firstPart)
    : notice_(std::move(notice))
    , firstPart_(firstPart) {
    listener_ = ListenOnLoopback(16);
    port_ = LoopbackAddress::portOf(listener_);
    thread_ = std::thread([this] { refuseAll(); });
}

RefusingServer::~RefusingServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void RefusingServer::refuseAll() {
    while (!stopping_) {
        pollfd waitFor{listener_, POLLIN, 0};
        if (::poll(&waitFor, 1, StopCheckMs) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Counted before the notice goes: a client that has read it may end, and its test look
        // at the count, before this thread runs again.
        ++refused_;
        const std::string_view notice(notice_);
        if (firstPart_ > 0) {
            sendPart(connection, notice.substr(0, firstPart_));
            std::this_thread::sleep_for(PartPause);
        }
        sendPart(connection, notice.substr(firstPart_));
        ::close(connection);
    }
}
