#include "ProxyHandshake.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>

ProxyHandshake::ProxyHandshake(asio::ip::tcp::socket socket,
                               std::chrono::steady_clock::time_point deadline, Done done)
    : socket(std::move(socket))
    , deadline(this->socket.get_executor())
    , done(std::move(done)) {
    this->deadline.expires_at(deadline);
}

void ProxyHandshake::start() {
    deadline.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) {
            self->fail("no PROXY header within the read deadline");
        }
    });
    readMore();
}

void ProxyHandshake::readMore() {
    socket.async_read_some(
        asio::buffer(buffer),
        [self = shared_from_this()](const std::error_code& error, std::size_t size) {
            self->onRead(error, size);
        });
}

void ProxyHandshake::onRead(const std::error_code& error, std::size_t size) {
    if (finished) {
        return;
    }
    if (error == asio::error::eof) {
        fail("the connection ended before its PROXY header did");
        return;
    }
    if (error) {
        fail("read error: " + error.message());
        return;
    }
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(size));
    // The reader's verdict is final within ProxyHeaderMaxSize bytes, so what is kept is bounded.
    const auto header = readProxyHeader(received);
    switch (header.verdict) {
    case ProxyHeader::Verdict::NeedMoreBytes:
        readMore();
        return;
    case ProxyHeader::Verdict::Invalid:
        fail(std::string(header.error));
        return;
    case ProxyHeader::Verdict::Proxied:
    case ProxyHeader::Verdict::Local:
        break;
    }
    finish({header.verdict,
            header.source,
            {},
            {received.begin() + static_cast<std::ptrdiff_t>(header.size), received.end()}});
}

void ProxyHandshake::fail(std::string problem) {
    finish({ProxyHeader::Verdict::Invalid, {}, std::move(problem), {}});
}

void ProxyHandshake::finish(Outcome outcome) {
    finished = true;
    deadline.cancel();
    socket.cancel();
    done(std::move(socket), outcome);
}
