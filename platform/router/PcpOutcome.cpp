#include "PcpOutcome.h"

#include <algorithm>

namespace {

PinholeOutcome::Kind kindOfPcpResult(std::uint8_t result) {
    switch (result) {
    case Pcp::NotAuthorized:
        return PinholeOutcome::Kind::NotAuthorized;
    case Pcp::AddressMismatch:
        return PinholeOutcome::Kind::AddressMismatch;
    case Pcp::NoResources:
        return PinholeOutcome::Kind::NoResources;
    default:
        return PinholeOutcome::Kind::Failed;
    }
}

} // namespace

PinholeOutcome pinholeOutcomeOf(const std::optional<Pcp::Answer>& answer,
                                const Pcp::MapRequest& asked) {
    PinholeOutcome outcome;
    outcome.port = asked.port;
    outcome.pinhole.nonce = asked.nonce;
    if (!answer)
        return outcome;
    outcome.code = answer->result;
    if (answer->result != Pcp::Success) {
        outcome.kind = kindOfPcpResult(answer->result);
        outcome.detail = "PCP result " + std::to_string(answer->result);
        return outcome;
    }
    if (asked.lifetime == 0) {
        outcome.kind = PinholeOutcome::Kind::Closed;
        return outcome;
    }
    if (answer->lifetime == 0) {
        outcome.kind = PinholeOutcome::Kind::Failed;
        outcome.detail = "the router granted it no time";
        return outcome;
    }
    // Datagrams to this computer's own address and port are what the test sends: a mapping
    // elsewhere (a router that translates IPv6) lets none of them in.
    if (answer->externalPort != asked.port || answer->externalAddress != asked.client) {
        outcome.kind = PinholeOutcome::Kind::Failed;
        outcome.detail = "it let in another address or port than this computer's";
        return outcome;
    }
    // A router may grant less than asked, never more: a longer lifetime is told as asked.
    outcome.kind = PinholeOutcome::Kind::Opened;
    outcome.leaseSeconds = std::min(answer->lifetime, asked.lifetime);
    return outcome;
}
