#include "NativeSocket.h"

#include <asio/error.hpp>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::error_code lastError() {
#ifdef _WIN32
    return {WSAGetLastError(), asio::error::get_system_category()};
#else
    return {errno, asio::error::get_system_category()};
#endif
}

bool interrupted(const std::error_code& error) {
    return error == asio::error::interrupted;
}

} // namespace

std::error_code acceptNonBlocking(NativeHandle listener, NativeHandle& accepted,
                                  asio::ip::tcp::endpoint& peer) {
    for (;;) {
        auto length = static_cast<socklen_t>(peer.capacity());
#ifdef _WIN32
        accepted = ::accept(listener, peer.data(), &length);
        if (accepted != INVALID_SOCKET) {
            u_long nonBlocking = 1;
            ::ioctlsocket(accepted, FIONBIO, &nonBlocking);
#else
        accepted = ::accept4(listener, peer.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
#endif
            peer.resize(length);
            return {};
        }
        const auto error = lastError();
        if (!interrupted(error)) {
            return error == asio::error::try_again ? asio::error::would_block : error;
        }
    }
}

std::error_code receiveNonBlocking(NativeHandle socket, std::span<std::uint8_t> into,
                                   std::size_t& received) {
    for (;;) {
#ifdef _WIN32
        const auto size =
            ::recv(socket, reinterpret_cast<char*>(into.data()), static_cast<int>(into.size()), 0);
#else
        const auto size = ::recv(socket, into.data(), into.size(), 0);
#endif
        if (size >= 0) {
            received = static_cast<std::size_t>(size);
            return {};
        }
        const auto error = lastError();
        if (!interrupted(error)) {
            return error == asio::error::try_again ? asio::error::would_block : error;
        }
    }
}

std::error_code sendNonBlocking(NativeHandle socket, std::span<const std::uint8_t> bytes) {
    for (;;) {
#ifdef _WIN32
        const auto size = ::send(socket, reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), 0);
#elif defined(MSG_NOSIGNAL)
        const auto size = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
#else
        const auto size = ::send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT);
#endif
        if (size >= 0) {
            return {};
        }
        const auto error = lastError();
        if (!interrupted(error)) {
            return error;
        }
    }
}

void closeNative(NativeHandle socket) {
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

bool canSharePort() {
#ifdef SO_REUSEPORT
    return true;
#else
    return false;
#endif
}

std::error_code sharePort([[maybe_unused]] NativeHandle listener) {
#ifdef SO_REUSEPORT
    const int on = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        return lastError();
    }
    return {};
#else
    return asio::error::operation_not_supported;
#endif
}
