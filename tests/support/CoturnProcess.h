#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <optional>
#include <string>

// Debian's coturn as a plain RFC 5780 STUN server on two loopback addresses, each on a port and
// an alternate port, from a config file of its own (the system's /etc/turnserver.conf turns
// RFC 5780 off). The constructor returns once it answers on all four; the destructor stops it.
class CoturnProcess {
public:
    // Throws std::runtime_error, with coturn's log, when it does not answer.
    CoturnProcess(const std::string& address, const std::string& secondAddress);
    ~CoturnProcess();
    CoturnProcess(const CoturnProcess&) = delete;
    CoturnProcess& operator=(const CoturnProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string log() const;

private:
    std::string directory;
    std::uint16_t port_ = 0;
    std::optional<ChildProcess> child;
};
