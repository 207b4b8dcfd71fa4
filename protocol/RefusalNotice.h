#pragma once

#include "EncodedLine.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The few bytes the test server writes on a connection it refuses, right before it closes it:
//
//     PT-REFUSED <reason>[ <seconds>]\n
//
// one ASCII line of at most MaxRefusalNoticeSize bytes. The reason is a word of lower-case
// letters, digits and dashes; the seconds, when given, say when the source may run again. Fields
// after those are ignored, so later servers may add some; a reason this reader does not know is
// still a refusal. A served connection gets no byte back, so any other reply is not a notice.

enum class RefusalReason {
    TotalLimit,     // too many connections open at once
    SourceLimit,    // too many connections open from this source
    ShareWhileBusy, // near the limit, and this source holds its share
    RateLimit,      // too many test runs from this source
    Unknown,        // a reason added after this reader was written
};

struct RefusalNotice {
    RefusalReason reason = RefusalReason::Unknown;
    std::optional<std::chrono::seconds> retryAfter;

    friend bool operator==(const RefusalNotice&, const RefusalNotice&) = default;
};

inline constexpr std::size_t MaxRefusalNoticeSize = EncodedLine::Capacity;
// The most seconds a notice carries; a longer wait is sent as this.
inline constexpr std::chrono::seconds MaxRefusalRetryAfter{99'999};

struct RefusalVerdict {
    enum class Kind {
        Notice,        // a complete notice; bytes after its line do not change it
        NotANotice,    // no bytes that follow can make these a notice
        NeedMoreBytes, // a notice so far, not yet complete
    };
    Kind kind;
    RefusalNotice notice; // for Notice only

    friend bool operator==(const RefusalVerdict&, const RefusalVerdict&) = default;
};

// Judges the bytes received so far from the start of the connection. Decides (Notice or
// NotANotice) by MaxRefusalNoticeSize bytes at the latest, and once decided, more bytes never
// change the verdict.
RefusalVerdict readRefusalNotice(std::span<const std::uint8_t> received);

using EncodedRefusalNotice = EncodedLine;

// The notice for a reason; retryAfter is clamped to 0..MaxRefusalRetryAfter. Builds it in place,
// so refusing allocates nothing.
EncodedRefusalNotice encodeRefusalNotice(RefusalReason reason,
                                         std::optional<std::chrono::seconds> retryAfter);
