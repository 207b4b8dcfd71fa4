/*
 * Builds a peer record from a TCP endpoint, unmapping the address first so a mapped client is cut
 * at the IPv4 length.
 */
#include "PeerAddress.h"

#include "MappedAddress.h"

asio::ip::address peerAddress(const asio::ip::tcp::endpoint& peer) {
    return unmapped(peer.address());
}

Peer peerOf(const asio::ip::tcp::endpoint& endpoint, unsigned v4PrefixLength,
            unsigned v6PrefixLength) {
    const auto address = peerAddress(endpoint);
    return {endpoint, address, sourcePrefixOf(address, v4PrefixLength, v6PrefixLength), {}};
}
