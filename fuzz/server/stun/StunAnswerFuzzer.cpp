// Feeds arbitrary datagrams to the STUN responder's answer, as having arrived at each of its four
// places from an IPv4 and an IPv6 source. No answer may be larger than the datagram, leave from a
// place the responder lacks, or go to another address than the source.
#include "StunAnswer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

StunPlaces places(bool full) {
    using asio::ip::make_address;
    StunPlaces at;
    at.at[0] = asio::ip::udp::endpoint{make_address("192.0.2.1"), 3478};
    if (full) {
        at.at[1] = asio::ip::udp::endpoint{make_address("192.0.2.1"), 3479};
        at.at[2] = asio::ip::udp::endpoint{make_address("192.0.2.2"), 3478};
        at.at[3] = asio::ip::udp::endpoint{make_address("192.0.2.2"), 3479};
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const asio::ip::udp::endpoint sources[] = {{asio::ip::make_address("198.51.100.7"), 40000},
                                               {asio::ip::make_address("2001:db8::7"), 40000}};
    for (const bool full : {true, false}) {
        const StunPlaces responder = places(full);
        for (std::size_t place = 0; place < 4; ++place) {
            for (const auto& source : sources) {
                const StunOutcome outcome = answerStun(datagram, place, source, responder);
                if (!outcome.answer) {
                    continue;
                }
                check(responder.at[place].has_value(), "answered at a place it lacks");
                check(outcome.answer->bytes.size() <= size, "an answer larger than the request");
                check(outcome.answer->from < 4 && responder.at[outcome.answer->from].has_value(),
                      "an answer from a place it lacks");
                check(outcome.answer->to.address() == source.address(),
                      "an answer to another address");
            }
        }
    }
    return 0;
}
