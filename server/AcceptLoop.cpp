#include "AcceptLoop.h"

#include <asio/error.hpp>
#include <asio/strand.hpp>

#include <chrono>

namespace {

// After a failed accept (for instance out of file descriptors) wait a little, so the loop does
// not spin while the condition lasts.
constexpr std::chrono::milliseconds AcceptErrorPause{100};

} // namespace

AcceptLoop::AcceptLoop(asio::io_context& context, Handler onAccepted, ErrorHandler onError)
    : context(context)
    , acceptor(asio::make_strand(context))
    , pause(acceptor.get_executor())
    , onAccepted(std::move(onAccepted))
    , onError(std::move(onError)) {}

std::error_code AcceptLoop::listen(const asio::ip::tcp::endpoint& endpoint) {
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Lets a restarted server bind while old connections linger in TIME_WAIT; a port that
        // another socket listens on still fails.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    return error;
}

asio::ip::tcp::endpoint AcceptLoop::localEndpoint() const {
    std::error_code ignored;
    return acceptor.local_endpoint(ignored);
}

void AcceptLoop::start() {
    acceptNext();
}

void AcceptLoop::stop() {
    asio::post(acceptor.get_executor(), [this] {
        std::error_code ignored;
        acceptor.close(ignored);
        pause.cancel();
    });
}

void AcceptLoop::acceptNext() {
    acceptor.async_accept(asio::make_strand(context),
                          [this](const std::error_code& error, asio::ip::tcp::socket socket) {
                              if (error == asio::error::operation_aborted || !acceptor.is_open()) {
                                  return;
                              }
                              if (error) {
                                  onError(error);
                                  pauseThenAccept();
                                  return;
                              }
                              onAccepted(std::move(socket));
                              acceptNext();
                          });
}

void AcceptLoop::pauseThenAccept() {
    pause.expires_after(AcceptErrorPause);
    pause.async_wait([this](const std::error_code& error) {
        if (!error) {
            acceptNext();
        }
    });
}
