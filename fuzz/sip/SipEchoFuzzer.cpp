// Feeds arbitrary bytes to the SIP echo as a datagram and as a stream: never a crash, no answer
// over UDP to an unproven source, no UDP answer larger than its datagram, and a stream answered
// in pieces that the stream held.
#include "SipEchoReply.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

const SipEchoSource Udp{"udp", asio::ip::make_address("192.0.2.1"), 5060};
const SipEchoSource Tcp{"tcp", asio::ip::make_address("2001:db8::1"), 5060};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto unproven = replyToDatagram(bytes, Udp, [](std::string_view) { return false; });
    check(unproven.answer.empty(), "an unproven datagram was answered");
    const auto proven = replyToDatagram(bytes, Udp, [](std::string_view) { return true; });
    check(proven.answer.size() <= size, "an answer larger than its datagram");
    check(busyAnswer(bytes, std::chrono::seconds(5), size).size() <= size,
          "a refusal larger than its datagram");
    for (const bool ended : {false, true}) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const auto reply = replyToStream(rest, Tcp, ended);
            if (reply.kind == SipEchoReply::Kind::NeedMoreBytes)
                break;
            check(reply.consumed > 0 && reply.consumed <= rest.size(),
                  "a reply took no bytes or more than there were");
            rest.remove_prefix(reply.consumed);
            if (reply.kind == SipEchoReply::Kind::NotARequest)
                break;
        }
    }
    return 0;
}
