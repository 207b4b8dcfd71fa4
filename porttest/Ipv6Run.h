#pragma once

#include "PingRun.h"
#include "ServerRoutes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class GuiHandover;

namespace asio {
class io_context;
}

// A run over IPv6, made the way port-test makes one, on a thread of its own so that the window's
// run over IPv4 keeps its timing. What it finds is handed to the GUI thread as the listeners'
// datagrams are (GuiHandover); nothing comes of a run that stop() ended.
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

    // Ends a run still going, then starts one. GUI thread.
    void start(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
               std::chrono::milliseconds timeout);
    void stop();

private:
    void run(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
             std::chrono::milliseconds timeout);

    const Events events_;
    // Made for each run on the GUI thread; closed before the run's thread is joined, so that a
    // call it waits with never holds up the join.
    std::unique_ptr<GuiHandover> handover_;
    std::unique_ptr<asio::io_context> io_;
    std::thread thread_;
};
