#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

// A stand-in for the test server on 127.0.0.1 that refuses every connection as the real one
// does: it writes `notice` right after the accept and closes, reading nothing. With `firstPart`,
// the notice goes in two writes: its first `firstPart` bytes, then after a pause the rest, as a
// slow path delivers it.
class RefusingServer {
public:
    explicit RefusingServer(std::string notice, std::size_t firstPart = 0);
    ~RefusingServer();

    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    std::uint16_t port() const { return port_; }
    int refusedConnections() const { return refused_; }

private:
    void refuseAll();

    const std::string notice_;
    const std::size_t firstPart_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
};
