#include "TcpReplyReader.h"

#include <asio/post.hpp>

TcpReplyReader::TcpReplyReader(std::unique_ptr<TcpConnection> connection, std::size_t maxReply,
                               Complete complete, ReplyEvent onReply)
    : connection_(std::move(connection))
    , reply_(maxReply)
    , complete_(std::move(complete))
    , onReply_(std::move(onReply)) {
    readMore();
    thread_ = std::thread([this] {
        connection_->io.run();
        finished_ = true;
        GuiHandover::wakeServers();
    });
}

TcpReplyReader::~TcpReplyReader() {
    handover_.close();
    // Closing cancels a pending read, which ends the thread's loop; a loop that has ended already
    // never runs this, and the socket closes with the connection.
    asio::post(connection_->io, [this] {
        std::error_code ignored;
        connection_->socket.close(ignored);
    });
    // Datagrams may wait for the GUI thread meanwhile: serve them.
    GuiHandover::serveUntil([this] { return finished_.load(); });
    thread_.join();
}

void TcpReplyReader::readMore() {
    connection_->socket.async_read_some(
        asio::buffer(reply_.data() + size_, reply_.size() - size_),
        [this](const std::error_code& error, std::size_t size) { received(error, size); });
}

void TcpReplyReader::received(const std::error_code& error, std::size_t size) {
    if (error == asio::error::operation_aborted)
        return; // being destroyed
    size_ += size;
    const std::span<const std::uint8_t> reply(reply_.data(), size_);
    // Any other error ends the connection: the end of the stream, a reset after the bytes so far.
    if (!error && size_ < reply_.size() && !complete_(reply)) {
        readMore();
        return;
    }
    // The reply is decided: the connection is of no further use.
    std::error_code ignored;
    connection_->socket.close(ignored);
    if (size_ > 0)
        handOver();
}

void TcpReplyReader::handOver() {
    // The call owns a copy, so a handler that outlives this reader (it was destroyed while the
    // handler ran) still reads valid data.
    auto call = [onReply = onReply_, reply = std::vector(reply_.begin(), reply_.begin() + size_)] {
        onReply(reply);
    };
    // Whatever the outcome, this reader is done.
    handover_.run(std::move(call));
}
