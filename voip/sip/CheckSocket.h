#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few socket calls the check makes, blocking but never past a deadline and never long
// after the cancel flag is set. IPv4, like the test server's listeners.

using CheckClock = std::chrono::steady_clock;

// When a wait ends, and how.
struct CheckWait {
    CheckClock::time_point until;
    const std::atomic<bool>& cancel;
};

enum class WaitEnd { Ready, TimedOut, Cancelled, Failed };

std::optional<sockaddr_in> resolveIpv4(const std::string& host, std::uint16_t port,
                                       std::string& failure);

// The address this machine's own sockets towards `server` leave from: its LAN address.
std::optional<in_addr> localAddressTowards(const sockaddr_in& server);

std::string addressText(const in_addr& address);

class CheckSocket {
public:
    // A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to `localPort` on every address (0: any
    // port); on failure `failure` says why and the socket is not open.
    CheckSocket(int type, std::uint16_t localPort, std::string& failure);
    ~CheckSocket();
    CheckSocket(const CheckSocket&) = delete;
    CheckSocket& operator=(const CheckSocket&) = delete;

    bool open() const { return fd >= 0; }
    std::uint16_t localPort() const;

    WaitEnd connect(const sockaddr_in& peer, const CheckWait& wait, std::string& failure);
    bool send(std::string_view bytes, std::string& failure);
    bool sendTo(std::string_view bytes, const sockaddr_in& peer, std::string& failure);
    // Once something can be read: appends what arrived (empty read: the stream ended).
    WaitEnd receive(std::string& into, const CheckWait& wait, bool& ended);
    void shutdownSending();
    // Closed with a reset, so a port used again at once finds no connection left waiting.
    void abort();

private:
    WaitEnd waitFor(short events, const CheckWait& wait) const;

    int fd = -1;
};
