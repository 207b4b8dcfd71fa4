#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A stand-in for the test server on 127.0.0.1 that accepts every connection and then neither reads
// from it nor closes it, until it is destroyed.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return port_; }
    int acceptedConnections() const { return accepted_; }

private:
    void acceptAll();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> held_; // only the accepting thread touches it until it has ended
    std::thread thread_;
};
