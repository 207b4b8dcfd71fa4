#pragma once

#include "LoopTimerAndSocket.h"
#include "NativeSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

// An accepted TCP connection, read without blocking. It joins the event loop only when a read
// finds nothing waiting, and then a second one after the worker's other ready handlers: an
// exchange that has wholly arrived by then is read, answered and closed without ever being
// registered, which saves the system calls of Asio's registration (the non-blocking flag, the
// registration, the wait's re-arm and the removal) and the loop's state for the socket.
class StreamSocket {
public:
    StreamSocket(asio::io_context& context, NativeHandle accepted, const asio::ip::tcp& protocol);
    StreamSocket(StreamSocket&& other) noexcept;
    StreamSocket& operator=(StreamSocket&&) = delete;
    ~StreamSocket();

    // What the reader handed a read's bytes tells drain().
    enum class AfterBytes { KeepReading, StopReading };

    struct Drained {
        enum class End { NothingWaiting, ReaderStopped, EndOfStream, Failed };
        End end;
        std::error_code error;
    };

    // Reads what has arrived, handing the bytes of each read to `reader`, until the reader says
    // StopReading (ReaderStopped), nothing more is waiting, the stream ends, or a read fails.
    template <typename Reader> Drained drain(Reader&& reader) {
        for (;;) {
            std::span<const std::uint8_t> bytes;
            if (const auto error = receive(bytes)) {
                if (error == asio::error::would_block) {
                    return {Drained::End::NothingWaiting, {}};
                }
                return {Drained::End::Failed, error};
            }
            if (bytes.empty()) {
                return {Drained::End::EndOfStream, {}};
            }
            if (reader(bytes) == AfterBytes::StopReading) {
                return {Drained::End::ReaderStopped, {}};
            }
        }
    }

    // Calls `handler(error)` on the socket's context once there may be something to read. The
    // first time only after the worker's other ready handlers: bytes sent right after the connect
    // have mostly come by then, and a read finds them without the socket joining the event loop.
    template <typename Handler> void waitReadable(Handler&& handler) {
        if (!lookedAgain) {
            lookedAgain = true;
            asio::post(*owner, [handler = std::forward<Handler>(handler)]() mutable {
                handler(std::error_code{});
            });
            return;
        }
        watched().async_wait(asio::socket_base::wait_read, std::forward<Handler>(handler));
    }

    // Writes what the system takes at once and drops the rest: a peer that does not read it loses
    // it, and nothing waits.
    void writeWithoutWaiting(std::span<const std::uint8_t> bytes);

    // A pending wait completes with asio::error::operation_aborted.
    void cancel();
    void close();

    asio::io_context& context() const { return *owner; }

private:
    // The bytes are valid until the next receive on this thread.
    std::error_code receive(std::span<const std::uint8_t>& bytes);
    LoopTcpSocket& watched();
    NativeHandle handle();

    static constexpr NativeHandle NoHandle = static_cast<NativeHandle>(-1);

    asio::io_context* owner;
    asio::ip::tcp protocol;
    // Owned here until the socket joins the event loop; from then on `registered` owns it.
    NativeHandle unregistered;
    bool lookedAgain = false;
    LoopTcpSocket registered;
};
