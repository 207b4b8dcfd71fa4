#pragma once

#include "GuiHandover.h"
#include "TcpConnection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

// Reads what the server writes back on a connection whose sending side is closed, on a thread of
// its own, and hands the reply to the GUI thread once: when the server closes its side or resets
// the connection, when `complete` says the bytes so far are enough, or when `maxReply` bytes have
// come. Nothing is handed over when nothing came. The window goes on meanwhile.
class TcpReplyReader {
public:
    // Called on the reading thread, with every byte received so far.
    using Complete = std::function<bool(std::span<const std::uint8_t>)>;
    // Called on the GUI thread.
    using ReplyEvent = std::function<void(std::span<const std::uint8_t>)>;

    // Throws std::system_error when no thread can be started; the connection is then closed.
    TcpReplyReader(std::unique_ptr<TcpConnection> connection, std::size_t maxReply,
                   Complete complete, ReplyEvent onReply);
    // Drops the connection at once, and a reply not yet handed over with it.
    ~TcpReplyReader();
    TcpReplyReader(const TcpReplyReader&) = delete;
    TcpReplyReader& operator=(const TcpReplyReader&) = delete;

private:
    void readMore();
    void received(const std::error_code& error, std::size_t size);
    void handOver();

    const std::unique_ptr<TcpConnection> connection_;
    std::vector<std::uint8_t> reply_;
    std::size_t size_ = 0;
    const Complete complete_;
    const ReplyEvent onReply_;
    GuiHandover handover_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};
