/*
 * Drives one connection from accept to close: readArrived() drains the socket into take(), which
 * buffers the bytes, strips the PROXY header if one is due and answers each whole message, then
 * waitForBytes() arms the next round. admit() runs before any message is answered, at the start
 * for a direct client and after the header for one behind a balancer. Pending handlers hold a
 * shared pointer to the connection, so one must own it before start().
 */
#include "SipEchoConnection.h"

#include "PeerAddress.h"
#include "ProxyHeader.h"
#include "SipEchoReply.h"
#include "SipWire.h"

#include <algorithm>

// The parameter is already moved from when the deadline is built, hence this->socket. In the
// class, socket must stay declared before deadline.
SipEchoConnection::SipEchoConnection(StreamSocket socket, const asio::ip::tcp::endpoint& peer,
                                     const SipEchoServices& services)
    : socket(std::move(socket))
    , services(services)
    , deadline(this->socket.context())
    , source(peerAddress(peer), peer.port()) {}

SipEchoConnection::~SipEchoConnection() {
    close();
}

void SipEchoConnection::start() {
    deadline.expires_after(services.readDeadline);
    deadline.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error)
            self->close();
    });
    awaitingProxyHeader = fromBalancer();
    if (!awaitingProxyHeader && !admit())
        return;
    readArrived();
}

bool SipEchoConnection::fromBalancer() const {
    return std::any_of(
        services.proxyFrom.begin(), services.proxyFrom.end(),
        [this](const AddressRange& range) { return range.contains(source.address()); });
}

bool SipEchoConnection::admit() {
    const auto prefix =
        sourcePrefixOf(source.address(), services.sourcePrefixV4, services.sourcePrefixV6).network;
    if (services.connections.tryAcquire(prefix) != ConnectionLimiter::Admission::Admitted) {
        services.counters.connectionRefused(SipEchoCounters::Refusal::Limit);
        close();
        return false;
    }
    // Set before the rate is asked, so that close() on a rate refusal gives the slot back.
    holdsSlot = true;
    if (const auto run = services.rate.tryStartRun(prefix); !run.allowed) {
        services.counters.connectionRefused(SipEchoCounters::Refusal::Rate);
        const std::string busy = busyAnswer(
            {}, std::chrono::ceil<std::chrono::seconds>(run.retryAfter), MaxSipMessageSize);
        socket.writeWithoutWaiting(
            std::span(reinterpret_cast<const std::uint8_t*>(busy.data()), busy.size()));
        close();
        return false;
    }
    services.counters.connectionAccepted();
    return true;
}

void SipEchoConnection::readArrived() {
    // take() gives false only after close() has run, so a stopped drain needs nothing more.
    const auto drained = socket.drain([this](auto bytes) { return take(bytes); });
    switch (drained.end) {
    case StreamSocket::Drained::End::NothingWaiting:
        waitForBytes();
        return;
    case StreamSocket::Drained::End::Stopped:
        return;
    case StreamSocket::Drained::End::EndOfStream:
        // A stream that ends inside the PROXY header has named no client, so nothing is echoed.
        if (!awaitingProxyHeader)
            answerBuffered(true);
        close();
        return;
    case StreamSocket::Drained::End::Failed:
        close();
        return;
    }
}

void SipEchoConnection::waitForBytes() {
    socket.waitReadable([self = shared_from_this()](const std::error_code& error) {
        if (self->closed)
            return;
        if (error) {
            self->close();
            return;
        }
        self->readArrived();
    });
}

bool SipEchoConnection::take(std::span<const std::uint8_t> bytes) {
    buffered.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (awaitingProxyHeader && !takeProxyHeader())
        return false;
    return awaitingProxyHeader || answerBuffered(false);
}

bool SipEchoConnection::takeProxyHeader() {
    const auto header = readProxyHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(buffered.data()), buffered.size()));
    switch (header.verdict) {
    case ProxyHeader::Verdict::NeedMoreBytes:
        return true;
    case ProxyHeader::Verdict::Proxied:
        // The source changes before admit(), so the limits count the client and not its balancer.
        // Bytes behind the header stay buffered, and take() goes on to answer them.
        source = {peerAddress(header.source), header.source.port()};
        buffered.erase(0, header.size);
        awaitingProxyHeader = false;
        return admit();
    case ProxyHeader::Verdict::Local:
    case ProxyHeader::Verdict::Invalid:
        break;
    }
    close();
    return false;
}

bool SipEchoConnection::answerBuffered(bool ended) {
    while (!buffered.empty()) {
        const auto reply = replyToStream(buffered, {"tcp", source.address(), source.port()}, ended);
        if (reply.kind == SipEchoReply::Kind::NeedMoreBytes)
            return true;
        services.counters.message(reply.kind);
        if (!reply.answer.empty())
            socket.writeWithoutWaiting(std::span(
                reinterpret_cast<const std::uint8_t*>(reply.answer.data()), reply.answer.size()));
        buffered.erase(0, reply.consumed);
        // With a maximum of 3 the third answer goes out and then the connection closes, leaving
        // later messages in the buffer unanswered.
        if (reply.kind == SipEchoReply::Kind::NotARequest ||
            ++messages == services.maxMessagesPerConnection) {
            close();
            return false;
        }
    }
    return true;
}

void SipEchoConnection::close() {
    // Several paths may end the same connection, and the destructor calls this again, so later
    // calls must do nothing.
    if (closed)
        return;
    closed = true;
    deadline.cancel();
    socket.close();
    // The prefix is worked out again from source, which must therefore not change while a slot is
    // held.
    if (std::exchange(holdsSlot, false))
        services.connections.release(
            sourcePrefixOf(source.address(), services.sourcePrefixV4, services.sourcePrefixV6)
                .network);
}
