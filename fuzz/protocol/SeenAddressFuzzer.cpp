// Feeds arbitrary bytes to readSeenAddress, one more byte at a time, as a connection delivers
// them: every prefix has a verdict, NeedMoreBytes only while it is shorter than the longest line,
// and once decided more bytes never change it. A line read gives an address that encodes back to
// the same line.
#include "SeenAddress.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

using Kind = SeenAddressVerdict::Kind;

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> received(data, size);
    SeenAddressVerdict decided{Kind::NeedMoreBytes, {}};
    for (std::size_t length = 0; length <= received.size(); ++length) {
        const SeenAddressVerdict verdict = readSeenAddress(received.first(length));
        if (decided.kind != Kind::NeedMoreBytes) {
            check(verdict == decided, "more bytes changed a decided verdict");
            continue;
        }
        check(verdict.kind != Kind::NeedMoreBytes || length < MaxSeenAddressSize,
              "still undecided at the longest line's size");
        decided = verdict;
    }
    if (decided.kind == Kind::Seen)
        check(readSeenAddress(encodeSeenAddress(decided.address).view()) == decided,
              "an address read does not encode back");
    return 0;
}
