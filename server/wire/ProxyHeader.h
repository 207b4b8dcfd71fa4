#pragma once

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The PROXY protocol header that a TCP load balancer puts in front of its client's bytes, in the
// text form (version 1) or the binary form (version 2). Reading it takes no socket: the caller
// passes every byte the connection has brought so far and calls again when more arrive.

// A version 1 line, CRLF included, is at most this long.
inline constexpr std::size_t ProxyHeaderV1MaxSize = 107;
// The fixed part of a version 2 header; its last two bytes state the length of the rest.
inline constexpr std::size_t ProxyHeaderV2FixedSize = 16;
// The most a version 2 header may state for the rest (addresses and TLVs). The balancer's headers
// are far shorter; the bound keeps what a connection may make us buffer small.
inline constexpr std::size_t ProxyHeaderV2MaxStatedLength = 1024;
// No header takes more bytes than this; by then the verdict is final.
inline constexpr std::size_t ProxyHeaderMaxSize =
    ProxyHeaderV2FixedSize + ProxyHeaderV2MaxStatedLength;

struct ProxyHeader {
    enum class Verdict {
        // The bytes so far are a valid start of a header; wait for more.
        NeedMoreBytes,
        // The balancer relays a client: `source` is the client's address and port.
        Proxied,
        // A version 2 LOCAL command: the balancer's own connection (a health check).
        Local,
        // No valid header: `error` says why.
        Invalid,
    };

    Verdict verdict = Verdict::NeedMoreBytes;
    // For Proxied and Local, the bytes the header took; the bytes after them are requests.
    std::size_t size = 0;
    // As the header states it: an IPv4-mapped address stays mapped, so pass it through
    // peerAddress() like a TCP peer's.
    asio::ip::tcp::endpoint source;
    std::string_view error;
};

ProxyHeader readProxyHeader(std::span<const std::uint8_t> received);

// True when a ping request (the first four bytes of a stream, read as one) is the start of a
// PROXY header of either version. No such request names a UDP port, so a stream that opens with
// one comes from a balancer, not from a client.
bool startsAProxyHeader(std::int32_t request);
