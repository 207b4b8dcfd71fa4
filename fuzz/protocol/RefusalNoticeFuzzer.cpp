// Feeds arbitrary bytes to readRefusalNotice, one more byte at a time, as a connection delivers
// them: every prefix must have a verdict, NeedMoreBytes only while it is shorter than the longest
// notice, and once decided more bytes must never change it. A notice the server would write,
// followed by any garbage, must read as exactly that notice, and every part of it short of its end
// as NeedMoreBytes.
#include "RefusalNotice.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

using Kind = RefusalVerdict::Kind;

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

void checkEveryPrefix(std::span<const std::uint8_t> received) {
    RefusalVerdict decided{Kind::NeedMoreBytes, {}};
    for (std::size_t size = 0; size <= received.size(); ++size) {
        const RefusalVerdict verdict = readRefusalNotice(received.first(size));
        if (decided.kind != Kind::NeedMoreBytes) {
            check(verdict == decided, "more bytes changed a decided verdict");
            continue;
        }
        check(verdict.kind != Kind::NeedMoreBytes || size < MaxRefusalNoticeSize,
              "still undecided at the longest notice's size");
        decided = verdict;
    }
    if (decided.kind == Kind::Notice && decided.notice.reason != RefusalReason::Unknown) {
        const auto encoded = encodeRefusalNotice(decided.notice.reason, decided.notice.retryAfter);
        check(readRefusalNotice(encoded.view()) == decided, "a notice read does not encode back");
    }
}

void checkEncodedThenGarbage(FuzzedDataProvider& provider) {
    const auto reason = static_cast<RefusalReason>(
        provider.ConsumeIntegralInRange<int>(0, static_cast<int>(RefusalReason::Unknown)));
    std::optional<std::chrono::seconds> retryAfter;
    if (provider.ConsumeBool()) {
        retryAfter = std::chrono::seconds(provider.ConsumeIntegral<std::int32_t>());
    }
    const auto encoded = encodeRefusalNotice(reason, retryAfter);
    check(encoded.size <= MaxRefusalNoticeSize, "an encoded notice is too long");
    std::vector<std::uint8_t> received(encoded.view().begin(), encoded.view().end());
    const auto garbage = provider.ConsumeRemainingBytes<std::uint8_t>();
    received.insert(received.end(), garbage.begin(), garbage.end());
    for (std::size_t size = 0; size < encoded.size; ++size) {
        check(readRefusalNotice(std::span(received).first(size)).kind == Kind::NeedMoreBytes,
              "part of a notice was decided before its end");
    }
    const RefusalVerdict verdict = readRefusalNotice(received);
    check(verdict.kind == Kind::Notice && verdict.notice.reason == reason,
          "a notice followed by garbage is not that notice");
    check(verdict.notice.retryAfter.has_value() == retryAfter.has_value(),
          "the seconds went missing or appeared");
    if (retryAfter) {
        const auto sent =
            std::clamp(*retryAfter, std::chrono::seconds::zero(), MaxRefusalRetryAfter);
        check(*verdict.notice.retryAfter == sent, "the seconds read back differ");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkEveryPrefix(std::span(data, size));
    FuzzedDataProvider provider(data, size);
    checkEncodedThenGarbage(provider);
    return 0;
}
