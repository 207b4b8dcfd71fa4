#pragma once

#include "ChildProcess.h"
#include "Descriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Debian's haproxy as a child process on loopback, in TCP mode, from a config file this class
// writes. The constructor returns once haproxy has said it is ready (the
// systemd notify protocol, READY=1, on a socket of our own); the destructor stops it.
class HaproxyProcess {
public:
    enum class SendProxy { Version1, Version2 };

    struct Backend {
        std::string address;
        std::uint16_t port;
    };

    struct Config {
        std::string frontendAddress = "127.0.0.2";
        std::uint16_t frontendPort = 8585;
        std::vector<Backend> backends;
        SendProxy sendProxy = SendProxy::Version2;
        // The backend's balance algorithm and its arguments.
        std::string balance = "source";
        // TCP health checks that carry the PROXY header too, every `checkIntervalMs`.
        bool healthChecks = false;
        unsigned checkIntervalMs = 200;
    };

    // Throws std::runtime_error, with haproxy's own output, when it does not become ready.
    explicit HaproxyProcess(const Config& config);
    ~HaproxyProcess();

    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    // The config as written, for the deployment notes and for failure messages.
    static std::string configText(const Config& config);

    // What haproxy printed so far.
    std::string log() const;

private:
    void waitUntilReady();
    void stop();

    std::string directory;
    Descriptor notifySocket;
    std::optional<ChildProcess> child;
};
