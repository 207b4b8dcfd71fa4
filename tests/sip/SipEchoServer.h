#pragma once

#include "LoopbackPorts.h"
#include "ServerProcess.h"

#include <cstdint>
#include <string>
#include <vector>

// The real port-test-server on loopback with its SIP echo on two free ports, UDP and TCP each.
struct SipEchoServer {
    explicit SipEchoServer(const std::vector<std::string>& extraArguments = {});

    // Out of the range the system hands out, where other tests' sockets are not.
    const std::vector<std::uint16_t> ports = FreeUdpPortRange(2);
    std::uint16_t echoPort;
    std::uint16_t otherEchoPort;
    ServerProcess process;

    // Asks the control port for a token, as the check does; empty when none came.
    std::string token() const;
};

// A UDP socket on loopback address `address` (127.0.0.1, 127.0.0.2, ...), port `port` (0: any).
class LoopbackUdp {
public:
    explicit LoopbackUdp(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~LoopbackUdp();
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    void sendTo(std::uint16_t port, const std::string& datagram) const;
    // The next datagram, or empty after `limit`.
    std::string receive(std::chrono::milliseconds limit) const;
    // True when a datagram is waiting now.
    bool holdsADatagram() const;

private:
    int fd;
};
