// Feeds arbitrary datagrams to the PCP answer readers as answers to one MAP request and to an
// ANNOUNCE. They must never crash; a datagram taken for the answer must be one (its size, its
// opcode, for a success this request's nonce, protocol and port), and its outcome must never
// outlast what was asked.
#include "PcpMapExample.h"
#include "PcpMessage.h"
#include "PcpOutcome.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

Pcp::MapRequest asked() {
    return examplePcpMapRequest();
}

bool isAnswerSized(std::span<const std::uint8_t> datagram) {
    return datagram.size() >= 24 && datagram.size() <= 1100 && datagram.size() % 4 == 0;
}

void checkMap(std::span<const std::uint8_t> datagram) {
    const Pcp::MapRequest request = asked();
    const auto answer = Pcp::readMapAnswer(datagram, request);
    const PinholeOutcome outcome = pinholeOutcomeOf(answer, request);
    check(outcome.leaseSeconds <= request.lifetime, "a pinhole that outlasts what was asked");
    check(outcome.port == request.port, "an outcome for another port");
    if (!answer)
        return;
    check(isAnswerSized(datagram) && datagram[1] == 0x81, "a MAP answer of another size or opcode");
    check(answer->result == datagram[3], "a result read from elsewhere");
    if (answer->result == Pcp::Success) {
        check(datagram.size() >= 60 && datagram[0] == Pcp::Version, "a short success");
        check(std::ranges::equal(datagram.subspan(24, 12), request.nonce),
              "a success for another nonce");
    }
    check(outcome.kind != PinholeOutcome::Kind::Opened || answer->result == Pcp::Success,
          "a refusal taken for a pinhole");
}

void checkAnnounce(std::span<const std::uint8_t> datagram) {
    if (Pcp::readAnnounceAnswer(datagram))
        check(isAnswerSized(datagram) && datagram[1] == 0x80,
              "an ANNOUNCE answer of another size or opcode");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    checkMap(datagram);
    checkAnnounce(datagram);
    return 0;
}
