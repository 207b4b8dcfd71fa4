#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <span>
#include <system_error>

// The few socket calls the connection path makes itself rather than through Asio, so an
// exchange that is complete when it is accepted costs no registration with the event loop.
using NativeHandle = asio::ip::tcp::socket::native_handle_type;

// Accepts one connection from a non-blocking listening socket; the new socket is non-blocking
// too. Fills `peer`. asio::error::would_block when none is waiting.
std::error_code acceptNonBlocking(NativeHandle listener, NativeHandle& accepted,
                                  asio::ip::tcp::endpoint& peer);

// Reads what has arrived without waiting: the byte count (0 at the end of the stream), or
// asio::error::would_block when nothing has.
std::error_code receiveNonBlocking(NativeHandle socket, std::span<std::uint8_t> into,
                                   std::size_t& received);

// Sends what the system takes at once without waiting; the rest is dropped. Raises no SIGPIPE
// where the system can be told so (main() ignores it anyway).
std::error_code sendNonBlocking(NativeHandle socket, std::span<const std::uint8_t> bytes);

void closeNative(NativeHandle socket);

// Whether several listening sockets can share one address (SO_REUSEPORT), so that each worker
// thread accepts on a socket of its own; sharePort() asks for it on one of them.
bool canSharePort();
std::error_code sharePort(NativeHandle listener);
