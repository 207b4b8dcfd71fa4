#pragma once

#include "SipRewrite.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The plumbing of the lab's SIP helper: IPv4 sockets and one poll loop for all of them.
namespace algsockets {

sockaddr_in addressOf(const std::string& address, std::uint16_t port);
sipalg::Endpoint endpointOf(const sockaddr_in& address);
sipalg::Endpoint localEndpoint(int fd);

// A socket of `type` bound to `port` of `address`; when that port is taken, to any port of it.
// Throws std::system_error.
int boundSocket(int type, const std::string& address, std::uint16_t port);
// A listening socket on every address, for what nftables redirects to `port`.
int listeningSocket(int type, std::uint16_t port);

// Calls each socket's handler when it can be read.
class Poller {
public:
    void watch(int fd, std::function<void()> readable) { handlers_[fd] = std::move(readable); }
    void forget(int fd) { handlers_.erase(fd); }
    // Runs until the process is ended.
    [[noreturn]] void run();

private:
    std::map<int, std::function<void()>> handlers_;
};

} // namespace algsockets
