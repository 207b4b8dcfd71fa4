// Feeds arbitrary bytes to the PROXY header reader as a connection would bring them, one more
// byte at a time. The first verdict other than "need more bytes" must be final: every longer
// prefix, the whole input included, gives the same verdict, size, source and reason. Until then
// the reader may only wait while fewer than ProxyHeaderMaxSize bytes have come, and a header
// never claims more bytes than it was given.
#include "ProxyHeader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

bool same(const ProxyHeader& a, const ProxyHeader& b) {
    return a.verdict == b.verdict && a.size == b.size && a.source == b.source && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::optional<ProxyHeader> decided;
    for (std::size_t length = 0; length <= input.size(); ++length) {
        const ProxyHeader header = readProxyHeader(input.first(length));
        check(header.size <= length, "a header took more bytes than it was given");
        check(header.size <= ProxyHeaderMaxSize, "a header longer than the largest allowed");
        const bool accepted = header.verdict == ProxyHeader::Verdict::Proxied ||
                              header.verdict == ProxyHeader::Verdict::Local;
        check(accepted == (header.size > 0), "only an accepted header has a size");
        if (header.verdict == ProxyHeader::Verdict::NeedMoreBytes) {
            check(!decided, "a decided verdict went back to waiting");
            check(length < ProxyHeaderMaxSize, "still waiting after the largest header size");
        } else if (decided) {
            check(same(header, *decided), "more bytes changed a decided verdict");
        } else {
            decided = header;
        }
    }
    return 0;
}
