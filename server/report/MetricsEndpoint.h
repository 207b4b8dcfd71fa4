#pragma once

#include "ConnectionTimeLimit.h"
#include "Metrics.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;

// What one metrics endpoint lets its clients use at most.
struct MetricsEndpointLimits {
    unsigned connections = 16;
    // From one address, so that one client cannot take every slot.
    unsigned connectionsPerAddress = 4;
    // The request line and headers must fit; a longer request is answered with an error.
    std::size_t requestBytes = 16 * 1024;
    std::chrono::seconds idleTimeout{10};
    // A connection's whole time, however it trickles its bytes; each carries one request.
    std::chrono::milliseconds requestTime{10000};
};

// The HTTP side of the metrics, served by libmicrohttpd on a thread of its own: GET /metrics
// gives Metrics::render(), HEAD the same without the body, every other request 404. Bounded like
// the main listener: connections at once and per address, bytes a request may bring, idle time and
// whole time. Destroying it ends its connections at once.
class MetricsEndpoint {
public:
    explicit MetricsEndpoint(const Metrics& metrics, MetricsEndpointLimits limits = {});
    ~MetricsEndpoint();

    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Binds and starts serving; on failure the message says which address and why.
    bool start(const asio::ip::tcp::endpoint& address, std::string& failure);
    // The bound port (the one the system chose when asked for port 0).
    std::uint16_t port() const;

private:
    // libmicrohttpd's own words on a failure; it calls this from any of its threads. The last
    // one explains a failed start.
    static void keepLibraryMessage(void* endpoint, const char* format, va_list arguments);

    const Metrics& metrics;
    MetricsEndpointLimits limits;
    // Outlives the daemon, whose thread reports connections to it.
    ConnectionTimeLimit timeLimit;
    MHD_Daemon* daemon = nullptr;
    std::mutex messageMutex;
    std::string lastMessage;
};
