#include "Ipv6Run.h"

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
    const unsigned generation = generation_;
    try {
        io_ = std::make_unique<asio::io_context>();
        thread_ = std::thread(
            [this, path, ports, timeout, generation] { run(path, ports, timeout, generation); });
    } catch (const std::system_error& error) {
        // Out of descriptors or threads: told like a connection that could not be made.
        io_.reset();
        RunResult result;
        result.unreachable = error.what();
        post([this, result] { events_.finished(result); }, generation);
    }
}

void Ipv6Run::stop() {
    ++generation_;
    if (thread_.joinable()) {
        io_->stop();
        thread_.join();
    }
    io_.reset();
}

// On the run's thread.
void Ipv6Run::run(const Ipv6Path& path, const std::vector<std::uint16_t>& ports,
                  std::chrono::milliseconds timeout, unsigned generation) {
    PingRun ping(*io_, ports, timeout);
    ping.start(path.server,
               {.connectionEnded = [](bool) {},
                .finished =
                    [this, generation](RunResult result) {
                        post([this, result = std::move(result)] { events_.finished(result); },
                             generation);
                    },
                .passed =
                    [this, generation, ports](std::size_t index) {
                        post([this, port = ports[index]] { events_.passed(port); }, generation);
                    }},
               asio::ip::address(path.source));
    io_->run();
}

void Ipv6Run::post(std::function<void()> event, unsigned generation) {
    QMetaObject::invokeMethod(
        &context_,
        [this, event = std::move(event), generation] {
            if (generation == generation_)
                event();
        },
        Qt::QueuedConnection);
}
