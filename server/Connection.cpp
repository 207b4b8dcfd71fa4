#include "Connection.h"

#include "ProxyHeader.h"
#include "RefusalNotices.h"
#include "SeenAddress.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include <vector>

namespace {

bool isUdpPort(std::int32_t port) {
    return port >= 1 && port <= 65535;
}

} // namespace

Connection::Connection(StreamSocket socket, const Peer& peer, const ConnectionServices& services,
                       std::chrono::steady_clock::time_point acceptedAt)
    : socket(std::move(socket))
    , services(services)
    , destination(peer.address)
    , source(peer.source.network)
    , acceptedAt(acceptedAt) {
    record.peer = peer.endpoint;
    record.balancer = peer.balancer;
}

Connection::~Connection() {
    if (mayRepeat()) {
        services.live.remove(this);
    }
    services.waiting.remove(waitingPlace);
    if (holdsSlotForRepeats) {
        services.metrics.repeatsEnded();
    }
    releaseSlot();
    if (!closed) {
        closedAt = std::chrono::steady_clock::now();
    }
    services.log.connectionClosed(record);
    if (record.reason == CloseReason::UntrustedProxyHeader) {
        services.metrics.connectionRefused(record.reason);
    } else {
        services.metrics.connectionClosed(record, closedAt - acceptedAt);
    }
}

void Connection::start(std::span<const std::uint8_t> early) {
    // Only repeats outlast a stop's bound, so only a connection that may send them is tracked.
    if (mayRepeat()) {
        if (const auto last = services.live.add(shared_from_this())) {
            endRepeatsBy(*last);
        }
    }
    if (serveRequests(early) == StreamSocket::AfterBytes::KeepReading) {
        readArrived();
    }
}

void Connection::endRepeatsBy(std::chrono::steady_clock::time_point last) {
    asio::post(socket.context(), [self = shared_from_this(), last] {
        self->repeatsEndBy = last;
        for (auto& timer : self->repeats) {
            if (timer.expiry() > last) {
                timer.cancel();
            }
        }
    });
}

void Connection::makeRoom() {
    releaseSlot();
    asio::post(socket.context(),
               [self = shared_from_this()] { self->close(CloseReason::MadeRoom); });
}

void Connection::readArrived() {
    const auto drained = socket.drain([this](auto bytes) { return serveRequests(bytes); });
    switch (drained.end) {
    case StreamSocket::Drained::End::NothingWaiting:
        waitForBytes();
        return;
    case StreamSocket::Drained::End::ReaderStopped:
        return;
    case StreamSocket::Drained::End::EndOfStream:
        record.droppedBytes = reader.pendingBytes();
        close(CloseReason::EndOfStream);
        return;
    case StreamSocket::Drained::End::Failed:
        close(CloseReason::ReadError, drained.error.message());
        return;
    }
}

void Connection::waitForBytes() {
    if (!deadline) {
        deadline =
            services.deadlines.add(acceptedAt + services.options.readDeadline, weak_from_this());
        // Only one that waits before its first request may be given up for a newcomer: one whose
        // requests came with its first bytes is served before anyone could take its place.
        if (record.requests == 0) {
            services.waiting.add(waitingPlace);
        }
    }
    socket.waitReadable([self = shared_from_this()](const std::error_code& error) {
        if (self->closed) {
            return;
        }
        if (error) {
            self->close(CloseReason::ReadError, error.message());
            return;
        }
        self->readArrived();
    });
}

void Connection::readDeadlinePassed() {
    deadline.reset(); // gone from the deadlines already
    close(CloseReason::ReadDeadline);
}

StreamSocket::AfterBytes Connection::serveRequests(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint16_t> due;
    bool withinLimit = true;
    for (const std::int32_t port : reader.feed(bytes)) {
        if (record.requests == 0 && !record.balancer && startsAProxyHeader(port)) {
            services.log.untrustedProxyHeader(record.peer.address());
            close(CloseReason::UntrustedProxyHeader);
            return StreamSocket::AfterBytes::StopReading;
        }
        // Asked once, the question is no request; asked again, it counts as one naming no port.
        if (port == SeenAddressQuestion && !toldSeenAddress) {
            tellSeenAddress();
            continue;
        }
        if (record.requests == services.options.maxRequestsPerConnection) {
            withinLimit = false;
            break;
        }
        ++record.requests;
        if (isUdpPort(port)) {
            due.push_back(static_cast<std::uint16_t>(port));
        } else {
            ++record.invalidPorts;
        }
    }
    if (record.requests > 0) {
        services.waiting.remove(waitingPlace);
    }
    // The pings of one read leave together, in one system call where the system has one.
    sendPings(due);
    if (mayRepeat()) {
        for (const auto port : due) {
            ++repeatChains;
            repeatLater(repeats.emplace_back(socket.context()), port, services.options.repeat - 1);
        }
    }
    if (!withinLimit) {
        close(CloseReason::RequestLimit);
        return StreamSocket::AfterBytes::StopReading;
    }
    return StreamSocket::AfterBytes::KeepReading;
}

// The peer's own address, the one its pings go to; an IPv4 peer on an IPv6 socket as IPv4.
void Connection::tellSeenAddress() {
    toldSeenAddress = true;
    const std::string address =
        destination.is_v6() && destination.to_v6().is_v4_mapped()
            ? asio::ip::make_address_v4(asio::ip::v4_mapped, destination.to_v6()).to_string()
            : destination.to_string();
    socket.writeWithoutWaiting(encodeSeenAddress(address).view());
}

void Connection::sendPings(std::span<const std::uint16_t> ports) {
    if (ports.empty()) {
        return;
    }
    // The datagrams go to the address the connection came from and nowhere else, so the server
    // cannot be made to send traffic to a third party.
    const auto sent = services.sender.sendPings(destination, ports);
    record.datagramsSent += sent;
    record.sendErrors += ports.size() - sent;
}

void Connection::repeatLater(LoopTimer& timer, std::uint16_t port, unsigned remaining) {
    timer.expires_after(services.options.repeatGap);
    if (timer.expiry() > repeatsEndBy) {
        repeatChainEnded(); // stopping: this one would come too late
        return;
    }
    timer.async_wait(
        [self = shared_from_this(), &timer, port, remaining](const std::error_code& error) {
            if (error) {
                self->repeatChainEnded();
                return;
            }
            self->sendPings({&port, 1});
            if (remaining > 1) {
                self->repeatLater(timer, port, remaining - 1);
            } else {
                self->repeatChainEnded();
            }
        });
}

// The connection goes, and gives its slot back, once the last chain's handler lets it go.
void Connection::repeatChainEnded() {
    --repeatChains;
}

void Connection::close(CloseReason reason, const std::string& detail) {
    if (closed) {
        return;
    }
    closed = true;
    closedAt = std::chrono::steady_clock::now();
    record.reason = reason;
    record.detail = detail;
    if (deadline) {
        services.deadlines.remove(*deadline);
        deadline.reset();
    }
    services.waiting.remove(waitingPlace);
    // Told like a refused connection, as it was never served; a served one never gets a byte.
    if (reason == CloseReason::MadeRoom && record.requests == 0) {
        socket.writeWithoutWaiting(refusalNoticeFor(CloseReason::RefusedTotalLimit, {}).view());
    }
    // A run with repeats still due keeps its slot until the last of them, so the limits bound
    // the runs still sending as well as the connections open. Any other gives it back before the
    // peer can see the end, so a client that connects again at once finds it free.
    if (repeatChains > 0) {
        holdsSlotForRepeats = true;
        services.metrics.repeatsStarted();
    } else {
        releaseSlot();
    }
    socket.close();
}

void Connection::releaseSlot() {
    if (holdsSlot.exchange(false)) {
        services.limiter.release(source);
    }
}
