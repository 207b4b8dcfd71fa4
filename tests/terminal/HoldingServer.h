#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A stand-in for the test server on 127.0.0.1 that reads each connection's requests until their
// end and sends no ping. It closes the first connection then, as the real server does, so the
// client sees a served run; every later one it holds open until it is destroyed, so the client
// cannot tell that those ended.
class HoldingServer {
public:
    HoldingServer();
    ~HoldingServer();

    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    std::uint16_t port() const { return port_; }
    int acceptedConnections() const { return accepted_; }

private:
    void serve();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> held_; // only the serving thread touches it until it has ended
    std::thread thread_;
};
