#include "StreamSocket.h"

#include <array>

namespace {

// Every read is taken apart before the next one on the same thread, so one buffer per thread
// serves all its connections, and an idle connection holds none.
constexpr std::size_t ReadBufferSize = 512;

} // namespace

StreamSocket::StreamSocket(asio::io_context& context, NativeHandle accepted,
                           const asio::ip::tcp& protocol)
    : owner(&context)
    , protocol(protocol)
    , unregistered(accepted)
    , registered(context) {}

StreamSocket::StreamSocket(StreamSocket&& other) noexcept
    : owner(other.owner)
    , protocol(other.protocol)
    , unregistered(std::exchange(other.unregistered, NoHandle))
    , lookedAgain(other.lookedAgain)
    , registered(std::move(other.registered)) {}

StreamSocket::~StreamSocket() {
    close();
}

void StreamSocket::writeWithoutWaiting(std::span<const std::uint8_t> bytes) {
    sendNonBlocking(handle(), bytes);
}

void StreamSocket::cancel() {
    std::error_code ignored;
    registered.cancel(ignored);
}

void StreamSocket::close() {
    std::error_code ignored;
    registered.close(ignored);
    if (unregistered != NoHandle) {
        closeNative(std::exchange(unregistered, NoHandle));
    }
}

std::error_code StreamSocket::receive(std::span<const std::uint8_t>& bytes) {
    thread_local std::array<std::uint8_t, ReadBufferSize> buffer;
    std::size_t size = 0;
    const auto error = receiveNonBlocking(handle(), buffer, size);
    bytes = std::span(buffer).first(size);
    return error;
}

LoopTcpSocket& StreamSocket::watched() {
    if (unregistered != NoHandle) {
        std::error_code error;
        registered.assign(protocol, unregistered, error);
        if (error) {
            closeNative(unregistered);
        }
        // On a failed registration the wait reports that the socket is not open.
        unregistered = NoHandle;
    }
    return registered;
}

NativeHandle StreamSocket::handle() {
    return unregistered != NoHandle ? unregistered : registered.native_handle();
}
