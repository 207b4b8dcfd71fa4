#pragma once

#include <cstdint>
#include <functional>
#include <thread>

// A stand-in for the test server on 127.0.0.1 that reads the ping requests of one connection until
// its end and answers each with a ping datagram to 127.0.0.1, but on the port that `redirect`
// makes of the requested one.
class MisdirectingServer {
public:
    using Redirect = std::function<std::uint16_t(std::int32_t requestedPort)>;

    explicit MisdirectingServer(Redirect redirect);
    ~MisdirectingServer();

    MisdirectingServer(const MisdirectingServer&) = delete;
    MisdirectingServer& operator=(const MisdirectingServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void serveOne();

    const Redirect redirect_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};
