#include "RefusingServer.h"

#include <chrono>
#include <string_view>
#include <thread>

#include <sys/socket.h>

namespace {

// Between the two parts of a notice: long enough for the client to have read the first by itself.
constexpr std::chrono::milliseconds PartPause{200};

void sendPart(int connection, std::string_view part) {
    ::send(connection, part.data(), part.size(), MSG_NOSIGNAL);
}

} // namespace

RefusingServer::RefusingServer(std::string notice, std::size_t firstPart)
    : peer_([notice = std::move(notice), firstPart](ScriptedTcpPeer::Connection& connection) {
        const std::string_view whole(notice);
        if (firstPart > 0) {
            sendPart(connection.fd(), whole.substr(0, firstPart));
            std::this_thread::sleep_for(PartPause);
        }
        sendPart(connection.fd(), whole.substr(firstPart));
    }) {}
