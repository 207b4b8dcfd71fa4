// Feeds an arbitrary byte stream to the server's RequestReader, cut into arbitrary reads (empty
// ones included). After every read the requests given so far must be exactly the stream's
// complete 4-byte units, in order, and the pending bytes the rest.
#include "RequestReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t MaxCuts = 32;
constexpr std::size_t MaxReadSize = 64;

std::int32_t portAt(const std::vector<std::uint8_t>& stream, std::size_t index) {
    const std::size_t at = index * PingRequestSize;
    std::uint32_t value = 0;
    for (std::size_t i = PingRequestSize; i-- > 0;) {
        value = value * 256 + stream[at + i];
    }
    return static_cast<std::int32_t>(value);
}

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    std::vector<std::size_t> cuts(provider.ConsumeIntegralInRange<std::size_t>(0, MaxCuts));
    for (auto& cut : cuts) {
        cut = provider.ConsumeIntegralInRange<std::size_t>(0, MaxReadSize);
    }
    const std::vector<std::uint8_t> stream = provider.ConsumeRemainingBytes<std::uint8_t>();
    // Reads of zero bytes only would never end: then one read takes the whole stream.
    if (std::none_of(cuts.begin(), cuts.end(), [](std::size_t cut) { return cut > 0; })) {
        cuts.push_back(stream.size());
    }

    RequestReader reader;
    std::vector<std::int32_t> ports;
    std::size_t offset = 0;
    for (std::size_t read = 0; offset < stream.size(); ++read) {
        const std::size_t length = std::min(cuts[read % cuts.size()], stream.size() - offset);
        const auto completed = reader.feed(std::span(stream).subspan(offset, length));
        ports.insert(ports.end(), completed.begin(), completed.end());
        offset += length;
        check(ports.size() == offset / PingRequestSize, "a complete request was not given");
        check(reader.pendingBytes() == offset % PingRequestSize, "pending bytes miscounted");
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        check(ports[i] == portAt(stream, i), "a request decoded to the wrong port");
    }
    return 0;
}
