#include "Ipv6Run.h"

#include "GuiHandover.h"

#include <asio/io_context.hpp>

#include <system_error>

Ipv6Run::Ipv6Run(Events events)
    : events_(std::move(events)) {}

Ipv6Run::~Ipv6Run() {
    stop();
}

void Ipv6Run::start(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
                    std::chrono::milliseconds timeout) {
    stop();
    try {
        handover_ = std::make_unique<GuiHandover>();
        io_ = std::make_unique<asio::io_context>();
        thread_ = std::thread([this, path, ports, timeout] { run(path, ports, timeout); });
    } catch (const std::system_error& error) {
        // Out of descriptors or threads: told like a connection that could not be made.
        stop();
        RunResult result;
        result.unreachable = error.what();
        events_.finished(result);
    }
}

void Ipv6Run::stop() {
    if (thread_.joinable()) {
        handover_->close();
        io_->stop();
        thread_.join();
    }
    io_.reset();
    handover_.reset();
}

// On the run's thread: each event waits until the GUI thread has handled it, or the run is
// stopped.
void Ipv6Run::run(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
                  std::chrono::milliseconds timeout) {
    PingRun ping(*io_, ports, timeout);
    ping.start(path.server,
               {.connectionEnded = [](bool) {},
                .finished =
                    [this](RunResult result) {
                        handover_->run([this, &result] { events_.finished(result); });
                    },
                .passed =
                    [this, &ports](std::size_t index) {
                        handover_->run([this, port = ports[index]] { events_.passed(port); });
                    }},
               asio::ip::address(path.source));
    io_->run();
}
