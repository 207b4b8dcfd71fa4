// Feeds arbitrary bytes to the check as a server's answer and as an echo's record of what
// arrived: never a crash, and the comparison tells only lines that were sent as sent.
#include "EchoAnswer.h"
#include "EchoRecord.h"
#include "LineComparison.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view Sent = "REGISTER sip:192.0.2.10:5060 SIP/2.0\r\n"
                                  "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK1\r\n"
                                  "Contact: <sip:port-test@192.0.2.10:5060>\r\n"
                                  "Content-Length: 0\r\n\r\n";

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto answer = readEchoAnswer(bytes);
    check(answer.record.has_value() != !answer.problem.empty(), "a verdict without its reason");
    (void)decodeEchoRecord(bytes);
    (void)contentLengthMismatch(bytes);
    const auto changes = changedLines(Sent, bytes);
    check(bytes != Sent || changes.empty(), "a difference told where there is none");
    for (const auto& change : changes)
        check(change.kind == SipLineChange::Kind::Added || Sent.find(change.sent) != Sent.npos,
              "a line told as sent that was not");
    return 0;
}
