#pragma once

#include "AddressTokens.h"
#include "EncodedLine.h"
#include "SipEchoCounters.h"

#include <asio/ip/address.hpp>

// Answers the question for an address token on a run's connection: the line with a token for
// the peer, counted.
class TokenIssuer {
public:
    TokenIssuer(const AddressTokens& tokens, SipEchoCounters& counters)
        : tokens(tokens)
        , counters(counters) {}

    EncodedLine lineFor(const asio::ip::address& peer) const;

private:
    const AddressTokens& tokens;
    SipEchoCounters& counters;
};
