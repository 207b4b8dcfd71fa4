#include "SourceAddresses.h"

#include <arpa/inet.h>

namespace {

// Last octets 1..250 only, so no address ends in .0 or .255.
constexpr std::uint32_t PerBlock = 250;

} // namespace

sockaddr_in SourceAddresses::next() {
    const std::uint32_t index = next_;
    next_ = (next_ + 1) % Count;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    const std::uint32_t host =
        (127u << 24) | (1u << 16) | ((index / PerBlock) << 8) | (index % PerBlock + 1);
    address.sin_addr.s_addr = htonl(host);
    return address;
}
