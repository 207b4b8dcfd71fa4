#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <functional>
#include <system_error>

// Accepts connections on one listening address, each onto a strand of its own, and hands them on.
class AcceptLoop {
public:
    using Handler = std::function<void(asio::ip::tcp::socket)>;
    using ErrorHandler = std::function<void(const std::error_code&)>;

    AcceptLoop(asio::io_context& context, Handler onAccepted, ErrorHandler onError);

    // Binds and listens; the error names why the address cannot be used.
    std::error_code listen(const asio::ip::tcp::endpoint& endpoint);
    asio::ip::tcp::endpoint localEndpoint() const;

    void start();
    void stop();

private:
    void acceptNext();
    void pauseThenAccept();

    asio::io_context& context;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer pause;
    Handler onAccepted;
    ErrorHandler onError;
};
