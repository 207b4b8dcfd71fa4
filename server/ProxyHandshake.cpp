#include "ProxyHandshake.h"

#include <asio/error.hpp>

ProxyHandshake::ProxyHandshake(StreamSocket socket, std::chrono::steady_clock::time_point deadline,
                               Done done)
    : socket(std::move(socket))
    , deadline(this->socket.context())
    , done(std::move(done)) {
    this->deadline.expires_at(deadline);
}

void ProxyHandshake::start() {
    deadline.async_wait([self = shared_from_this()](const std::error_code& error) {
        // finish() cancels this wait, which then ends with an error and is ignored.
        if (!error) {
            self->fail("no PROXY header within the read deadline");
        }
    });
    readArrived();
}

void ProxyHandshake::readArrived() {
    const auto drained = socket.drain([this](auto bytes) { return readHeader(bytes); });
    switch (drained.end) {
    case StreamSocket::Drained::End::NothingWaiting:
        waitForBytes();
        return;
    case StreamSocket::Drained::End::ReaderStopped:
        return;
    case StreamSocket::Drained::End::EndOfStream:
        fail("the connection ended before its PROXY header did");
        return;
    case StreamSocket::Drained::End::Failed:
        fail("read error: " + drained.error.message());
        return;
    }
}

void ProxyHandshake::waitForBytes() {
    socket.waitReadable([self = shared_from_this()](const std::error_code& error) {
        // A wait still pending at finish() calls back later, when the socket has been moved away.
        if (self->finished) {
            return;
        }
        if (error) {
            self->fail("read error: " + error.message());
            return;
        }
        self->readArrived();
    });
}

StreamSocket::AfterBytes ProxyHandshake::readHeader(std::span<const std::uint8_t> bytes) {
    received.insert(received.end(), bytes.begin(), bytes.end());
    // The reader's verdict is final within ProxyHeaderMaxSize bytes, so what is kept is bounded.
    const auto header = readProxyHeader(received);
    switch (header.verdict) {
    case ProxyHeader::Verdict::NeedMoreBytes:
        return StreamSocket::AfterBytes::KeepReading;
    case ProxyHeader::Verdict::Invalid:
        fail(std::string(header.error));
        return StreamSocket::AfterBytes::StopReading;
    case ProxyHeader::Verdict::Proxied:
    case ProxyHeader::Verdict::Local:
        break;
    }
    finish({header.verdict,
            header.source,
            {},
            {received.begin() + static_cast<std::ptrdiff_t>(header.size), received.end()}});
    return StreamSocket::AfterBytes::StopReading;
}

void ProxyHandshake::fail(std::string problem) {
    finish({ProxyHeader::Verdict::Invalid, {}, std::move(problem), {}});
}

void ProxyHandshake::finish(Outcome outcome) {
    if (finished) {
        return; // the deadline expired just as the verdict came in
    }
    finished = true;
    deadline.cancel();
    socket.cancel();
    done(std::move(socket), outcome);
}
