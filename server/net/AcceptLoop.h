#pragma once

#include "StreamSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <system_error>

// Accepts connections on one listening socket, on one worker's context, and hands them on.
class AcceptLoop {
public:
    using Handler = std::function<void(StreamSocket socket, const asio::ip::tcp::endpoint& peer)>;
    // Called for the first failed accept of an episode, which lasts until one works again.
    using ErrorHandler = std::function<void(const std::error_code&)>;

    // How this loop's socket shares its address with the other workers' sockets.
    enum class Sharing {
        Alone,   // the only socket on the address
        First,   // the first of several: fails when another process holds the address
        Joining, // one more on the address the first one bound
    };

    AcceptLoop(asio::io_context& context, Handler onAccepted, ErrorHandler onError);

    // Binds and listens; the error names why the address cannot be used.
    std::error_code listen(const asio::ip::tcp::endpoint& endpoint, Sharing sharing);
    asio::ip::tcp::endpoint localEndpoint() const;

    void start();
    void stop();

private:
    void waitForConnections();
    void acceptWaiting();
    void failed(const std::error_code& error);

    asio::io_context& context;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer pause;
    Handler onAccepted;
    ErrorHandler onError;
    // The pause after the next failed accept; the first while accepts work.
    std::chrono::milliseconds nextPause;
};
