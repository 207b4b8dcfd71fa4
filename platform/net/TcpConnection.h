#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

// One TCP connection and the event loop its socket belongs to, so the client that opened it can
// hand it on to whoever reads what comes back.
struct TcpConnection {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
};
