#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Why a connection ended; each is counted in the log.
enum class CloseReason {
    EndOfStream,
    RequestLimit,
    ReadDeadline,
    ReadError,
    RefusedTotalLimit,
    RefusedSourceLimit,
    RefusedShareWhileBusy,
    RefusedRateLimit,
    // From a trusted balancer, without a valid PROXY header: closed unserved.
    BadProxyHeader,
    // The balancer's own connection (a PROXY LOCAL command): closed unserved, not logged alone.
    HealthCheck,
    // Admitted, but closed without a whole request to make room for a newcomer while the server
    // was full.
    MadeRoom,
    // Not from a trusted balancer, yet opening with a PROXY header: closed unserved, reported
    // once per address as a balancer missing from --proxy-from.
    UntrustedProxyHeader,
};

inline constexpr std::size_t CloseReasonCount = 12;

constexpr std::string_view describe(CloseReason reason) {
    constexpr std::array<std::string_view, CloseReasonCount> texts{
        "end of stream",
        "request limit reached",
        "read deadline passed",
        "read error",
        "refused: too many connections",
        "refused: too many connections from this address",
        "refused: near the limit, and this address holds its share",
        "refused: too many test runs from this address",
        "bad proxy header",
        "health check",
        "made room: no request while the server was full",
        "refused: PROXY header from an address not in --proxy-from",
    };
    return texts[static_cast<std::size_t>(reason)];
}
