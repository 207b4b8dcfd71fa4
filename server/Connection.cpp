#include "Connection.h"

#include "PeerAddress.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>

namespace {

bool isUdpPort(std::int32_t port) {
    return port >= 1 && port <= 65535;
}

} // namespace

Connection::Connection(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer,
                       const ServerOptions& options, ServerLog& log, ConnectionLimiter& limiter)
    : socket(std::move(socket))
    , deadline(this->socket.get_executor())
    , sender(this->socket.get_executor())
    , options(options)
    , log(log)
    , limiter(limiter)
    , target(peerAddress(peer)) {
    record.peer = peer;
}

Connection::~Connection() {
    limiter.release(target);
    log.connectionClosed(record);
}

void Connection::start() {
    deadline.expires_after(options.readDeadline);
    deadline.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) {
            self->close(CloseReason::ReadDeadline);
        }
    });
    readMore();
}

void Connection::readMore() {
    socket.async_read_some(
        asio::buffer(buffer),
        [self = shared_from_this()](const std::error_code& error, std::size_t size) {
            self->onRead(error, size);
        });
}

void Connection::onRead(const std::error_code& error, std::size_t size) {
    if (closed) {
        return;
    }
    if (error == asio::error::eof) {
        record.droppedBytes = reader.pendingBytes();
        close(CloseReason::EndOfStream);
        return;
    }
    if (error) {
        close(CloseReason::ReadError, error.message());
        return;
    }
    for (const std::int32_t port : reader.feed(std::span(buffer).first(size))) {
        if (!serve(port)) {
            close(CloseReason::RequestLimit);
            return;
        }
    }
    readMore();
}

bool Connection::serve(std::int32_t port) {
    if (record.requests == options.maxRequestsPerConnection) {
        return false;
    }
    ++record.requests;
    if (!isUdpPort(port)) {
        ++record.invalidPorts;
        return true;
    }
    // The datagram goes to the address the connection came from and nowhere else, so the
    // server cannot be made to send traffic to a third party.
    sendPing({target, static_cast<std::uint16_t>(port)}, options.repeat);
    return true;
}

void Connection::sendPing(const asio::ip::udp::endpoint& destination, unsigned remaining) {
    if (sender.sendPing(destination)) {
        ++record.sendErrors;
    } else {
        ++record.datagramsSent;
    }
    if (remaining <= 1) {
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), options.repeatGap);
    timer->async_wait(
        [self = shared_from_this(), timer, destination, remaining](const std::error_code& error) {
            if (!error) {
                self->sendPing(destination, remaining - 1);
            }
        });
}

void Connection::close(CloseReason reason, const std::string& detail) {
    if (closed) {
        return;
    }
    closed = true;
    record.reason = reason;
    record.detail = detail;
    deadline.cancel();
    std::error_code ignored;
    socket.close(ignored);
}
