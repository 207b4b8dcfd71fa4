/*
 * Derives from a TCP endpoint the address to answer and the source prefix it counts under.
 */
#include "PeerAddress.h"

asio::ip::address peerAddress(const asio::ip::tcp::endpoint& peer) {
    const auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

Peer peerOf(const asio::ip::tcp::endpoint& endpoint, unsigned v4PrefixLength,
            unsigned v6PrefixLength) {
    const auto address = peerAddress(endpoint);
    // The prefix comes from the unmapped address, while the endpoint keeps its original form.
    return {endpoint, address, sourcePrefixOf(address, v4PrefixLength, v6PrefixLength)};
}
