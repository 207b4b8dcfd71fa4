#include "Connection.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>

namespace {

bool isUdpPort(std::int32_t port) {
    return port >= 1 && port <= 65535;
}

} // namespace

Connection::Connection(asio::ip::tcp::socket socket, const Peer& peer,
                       const ConnectionServices& services,
                       std::chrono::steady_clock::time_point acceptedAt)
    : socket(std::move(socket))
    , deadline(this->socket.get_executor())
    , sender(services.sender)
    , options(services.options)
    , log(services.log)
    , metrics(services.metrics)
    , limiter(services.limiter)
    , live(services.live)
    , peer(peer)
    , acceptedAt(acceptedAt) {
    record.peer = peer.endpoint;
    record.balancer = peer.balancer;
}

Connection::~Connection() {
    live.remove(this);
    releaseSlot();
    if (!closed) {
        closedAt = std::chrono::steady_clock::now();
    }
    log.connectionClosed(record);
    metrics.connectionClosed(record, closedAt - acceptedAt);
}

void Connection::start(std::span<const std::uint8_t> early) {
    live.add(shared_from_this());
    if (!take(early)) {
        return;
    }
    deadline.expires_at(acceptedAt + options.readDeadline);
    deadline.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) {
            self->close(CloseReason::ReadDeadline);
        }
    });
    readMore();
}

void Connection::endRepeatsBy(std::chrono::steady_clock::time_point last) {
    asio::post(socket.get_executor(), [self = shared_from_this(), last] {
        self->repeatsEndBy = last;
        for (auto& timer : self->repeats) {
            if (timer.expiry() > last) {
                timer.cancel();
            }
        }
    });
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
    if (take(std::span(buffer).first(size))) {
        readMore();
    }
}

bool Connection::take(std::span<const std::uint8_t> bytes) {
    for (const std::int32_t port : reader.feed(bytes)) {
        if (!serve(port)) {
            close(CloseReason::RequestLimit);
            return false;
        }
    }
    return true;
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
    const asio::ip::udp::endpoint destination{peer.address, static_cast<std::uint16_t>(port)};
    sendPing(destination);
    if (options.repeat > 1) {
        repeatLater(repeats.emplace_back(socket.get_executor()), destination, options.repeat - 1);
    }
    return true;
}

void Connection::sendPing(const asio::ip::udp::endpoint& destination) {
    if (const auto error = sender.sendPing(destination)) {
        ++record.sendErrors;
    } else {
        ++record.datagramsSent;
    }
}

void Connection::repeatLater(asio::steady_timer& timer, const asio::ip::udp::endpoint& destination,
                             unsigned remaining) {
    timer.expires_after(options.repeatGap);
    if (timer.expiry() > repeatsEndBy) {
        return; // stopping: this one would come too late
    }
    timer.async_wait(
        [self = shared_from_this(), &timer, destination, remaining](const std::error_code& error) {
            if (error) {
                return;
            }
            self->sendPing(destination);
            if (remaining > 1) {
                self->repeatLater(timer, destination, remaining - 1);
            }
        });
}

void Connection::close(CloseReason reason, const std::string& detail) {
    if (closed) {
        return;
    }
    closed = true;
    closedAt = std::chrono::steady_clock::now();
    record.reason = reason;
    record.detail = detail;
    deadline.cancel();
    std::error_code ignored;
    socket.close(ignored);
    // Pending repeats need no connection slot: the slot limits connections, and repeats are
    // bounded by the requests this connection was allowed.
    releaseSlot();
}

void Connection::releaseSlot() {
    if (holdsSlot) {
        holdsSlot = false;
        limiter.release(peer.source.network);
    }
}
