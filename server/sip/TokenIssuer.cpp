/*
 * Counts the token first, then issues and encodes it for the peer.
 */
#include "TokenIssuer.h"

#include "AddressToken.h"

EncodedLine TokenIssuer::lineFor(const asio::ip::address& peer) const {
    counters.tokenIssued();
    return encodeAddressToken(tokens.issue(peer, AddressTokens::Clock::now()));
}
