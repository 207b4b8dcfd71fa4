#pragma once

#include "ConnectionLimiter.h"
#include "ConnectionRecord.h"
#include "DatagramSender.h"
#include "RequestReader.h"
#include "ServerLog.h"
#include "ServerOptions.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <system_error>

// One admitted TCP connection: reads its ping requests until end-of-stream and answers each with
// ping datagrams to the peer's own address. It never writes to the connection. All its handlers
// run on the socket's strand. It holds its connection slot and writes its log line until the last
// handler, including pending repeats, has let go of it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer,
               const ServerOptions& options, ServerLog& log, ConnectionLimiter& limiter);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();

private:
    void readMore();
    void onRead(const std::error_code& error, std::size_t size);
    bool serve(std::int32_t port);
    void sendPing(const asio::ip::udp::endpoint& target, unsigned remaining);
    void close(CloseReason reason, const std::string& detail = {});

    static constexpr std::size_t ReadBufferSize = 512;

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    DatagramSender sender;
    const ServerOptions& options;
    ServerLog& log;
    ConnectionLimiter& limiter;
    asio::ip::address target;
    RequestReader reader;
    ConnectionRecord record;
    std::array<std::uint8_t, ReadBufferSize> buffer{};
    bool closed = false;
};
