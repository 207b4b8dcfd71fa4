#include "AcceptLoop.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>

namespace {

// After a failed accept (for instance out of file descriptors) wait a little, so the loop does
// not spin while the condition lasts, and longer each time it fails again, up to a second.
constexpr std::chrono::milliseconds FirstAcceptErrorPause{100};
constexpr std::chrono::milliseconds LongestAcceptErrorPause{1000};

// Connections accepted in one go before the worker's other handlers get their turn.
constexpr int AcceptBatch = 64;

// Sockets that share a port accept each other silently, so another process on the address
// would go unnoticed: a socket of the kind that does not share tells.
std::error_code addressHeldElsewhere(const asio::ip::tcp::endpoint& endpoint) {
    if (endpoint.port() == 0) {
        return {}; // the system picks a free port
    }
    asio::io_context scratch;
    asio::ip::tcp::acceptor probe(scratch);
    std::error_code error;
    probe.open(endpoint.protocol(), error);
    if (!error) {
        probe.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        probe.bind(endpoint, error);
    }
    return error;
}

bool peerGaveUp(const std::error_code& error) {
    return error == asio::error::connection_aborted;
}

} // namespace

AcceptLoop::AcceptLoop(asio::io_context& context, Handler onAccepted, ErrorHandler onError)
    : context(context)
    , acceptor(context)
    , pause(context)
    , onAccepted(std::move(onAccepted))
    , onError(std::move(onError))
    , nextPause(FirstAcceptErrorPause) {}

std::error_code AcceptLoop::listen(const asio::ip::tcp::endpoint& endpoint, Sharing sharing) {
    std::error_code error;
    if (sharing == Sharing::First) {
        error = addressHeldElsewhere(endpoint);
    }
    if (!error) {
        acceptor.open(endpoint.protocol(), error);
    }
    if (!error) {
        // Lets a restarted server bind while old connections linger in TIME_WAIT; a port that
        // another socket listens on still fails.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error && sharing != Sharing::Alone) {
        error = sharePort(acceptor.native_handle());
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (!error) {
        acceptor.non_blocking(true, error);
    }
    return error;
}

asio::ip::tcp::endpoint AcceptLoop::localEndpoint() const {
    std::error_code ignored;
    return acceptor.local_endpoint(ignored);
}

void AcceptLoop::start() {
    acceptWaiting();
}

void AcceptLoop::stop() {
    asio::post(context, [this] {
        std::error_code ignored;
        acceptor.close(ignored);
        pause.cancel();
    });
}

void AcceptLoop::waitForConnections() {
    acceptor.async_wait(asio::socket_base::wait_read, [this](const std::error_code& error) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (error) {
            failed(error);
            return;
        }
        acceptWaiting();
    });
}

// A wait only reports connections that arrive after it starts, so every wait follows an accept
// that found none waiting.
void AcceptLoop::acceptWaiting() {
    if (!acceptor.is_open()) {
        return; // stopped
    }
    for (int i = 0; i < AcceptBatch; ++i) {
        NativeHandle accepted{};
        asio::ip::tcp::endpoint peer;
        const auto error = acceptNonBlocking(acceptor.native_handle(), accepted, peer);
        if (error == asio::error::would_block) {
            nextPause = FirstAcceptErrorPause;
            waitForConnections();
            return;
        }
        if (peerGaveUp(error)) {
            continue;
        }
        if (error) {
            failed(error);
            return;
        }
        nextPause = FirstAcceptErrorPause;
        onAccepted(StreamSocket(context, accepted, peer.protocol()), peer);
    }
    // More may be waiting; the wait would not report them again, so come back after the others.
    asio::post(context, [this] { acceptWaiting(); });
}

// Told once per episode: the first failure after an accept that worked (or found none waiting).
void AcceptLoop::failed(const std::error_code& error) {
    if (nextPause == FirstAcceptErrorPause) {
        onError(error);
    }
    pause.expires_after(nextPause);
    nextPause = std::min(2 * nextPause, LongestAcceptErrorPause);
    pause.async_wait([this](const std::error_code& error) {
        if (!error) {
            acceptWaiting();
        }
    });
}
