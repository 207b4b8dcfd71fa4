#pragma once

#include "PingRun.h"
#include "ServerRoutes.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

// A run over IPv6, made the way port-test makes one, on a thread of its own so that the window's
// run over IPv4 keeps its timing. What it finds comes to the GUI thread in queued calls; nothing
// comes of a run that stop() ended.
class Ipv6Run {
public:
    struct Events {
        std::function<void(std::uint16_t port)> passed; // a port's ping, as it arrives
        std::function<void(const RunResult&)> finished;
    };

    explicit Ipv6Run(Events events);
    ~Ipv6Run();
    Ipv6Run(const Ipv6Run&) = delete;
    Ipv6Run& operator=(const Ipv6Run&) = delete;

    // Ends a run still going, then starts one.
    void start(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
               std::chrono::milliseconds timeout);
    void stop();

private:
    void post(std::function<void()> event, unsigned generation);
    void run(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
             std::chrono::milliseconds timeout, unsigned generation);

    const Events events_;
    QObject context_;
    std::unique_ptr<asio::io_context> io_;
    std::thread thread_;
    // Counts the runs started and stopped, on the GUI thread only: an event of an earlier run
    // is dropped.
    unsigned generation_ = 0;
};
