/*
 * Parses and builds the one-line refusal notice. Reading goes from cheap checks to strict ones:
 * the magic, printable bytes, the line end, then the fields, so a wrong reply is turned down as
 * early as its bytes allow. Writing uses the same magic, name table and line end, which keeps the
 * two directions in step.
 */
#include "RefusalNotice.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view Magic = "PT-REFUSED "sv;
constexpr char End = '\n';
constexpr std::size_t MaxReasonLength = 24;
// Five digits reach 99999, the value of MaxRefusalRetryAfter.
constexpr std::size_t MaxSecondsDigits = 5;

struct ReasonName {
    RefusalReason reason;
    std::string_view name;
};

// The names follow the refusal reasons of the server's metrics.
constexpr std::array<ReasonName, 5> ReasonNames{{
    {RefusalReason::TotalLimit, "total-limit"sv},
    {RefusalReason::SourceLimit, "source-limit"sv},
    {RefusalReason::ShareWhileBusy, "share-while-busy"sv},
    {RefusalReason::RateLimit, "rate-limit"sv},
    {RefusalReason::Unknown, "unknown"sv},
}};

std::string_view nameOf(RefusalReason reason) {
    for (const auto& entry : ReasonNames) {
        if (entry.reason == reason) {
            return entry.name;
        }
    }
    return "unknown"sv;
}

RefusalReason reasonNamed(std::string_view name) {
    for (const auto& entry : ReasonNames) {
        if (entry.name == name) {
            return entry.reason;
        }
    }
    // An unlisted name still makes a valid notice; only its reason is lost.
    return RefusalReason::Unknown;
}

bool isPrintable(char c) {
    return c >= ' ' && c <= '~';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isReasonCharacter(char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-';
}

constexpr RefusalVerdict notANotice() {
    return {RefusalVerdict::Kind::NotANotice, {}};
}

constexpr RefusalVerdict needMoreBytes() {
    return {RefusalVerdict::Kind::NeedMoreBytes, {}};
}

// The fields of a complete line after the magic, without its end: a reason, then maybe seconds,
// then fields this reader ignores. Single spaces between fields, none around them.
RefusalVerdict readFields(std::string_view line) {
    RefusalNotice notice;
    for (std::size_t index = 0;; ++index) {
        // On the last field find gives npos, and substr then takes the rest of the line.
        const std::size_t space = line.find(' ');
        const std::string_view field = line.substr(0, space);
        // Catches an empty line and a leading, doubled or trailing space: "rate-limit " leaves an
        // empty second field.
        if (field.empty()) {
            return notANotice();
        }
        if (index == 0) {
            if (field.size() > MaxReasonLength ||
                !std::all_of(field.begin(), field.end(), isReasonCharacter)) {
                return notANotice();
            }
            notice.reason = reasonNamed(field);
        } else if (index == 1 && std::all_of(field.begin(), field.end(), isDigit)) {
            // Limits the length, not the value, so "000010" is turned down too. At most five
            // digits also means the conversion below cannot overflow.
            if (field.size() > MaxSecondsDigits) {
                return notANotice();
            }
            long long seconds = 0;
            std::from_chars(field.data(), field.data() + field.size(), seconds);
            notice.retryAfter = std::chrono::seconds(seconds);
        }
        if (space == std::string_view::npos) {
            return {RefusalVerdict::Kind::Notice, notice};
        }
        line.remove_prefix(space + 1);
    }
}

} // namespace

RefusalVerdict readRefusalNotice(std::span<const std::uint8_t> received) {
    // Bytes past the limit are cut off, so a line end that arrives beyond it never counts.
    const std::string_view text(reinterpret_cast<const char*>(received.data()),
                                std::min(received.size(), MaxRefusalNoticeSize));
    // Compares only as much of the magic as has come: "PT-R" passes and waits for more, "PX" fails
    // at once, and empty input passes as a prefix.
    if (!Magic.starts_with(text.substr(0, Magic.size()))) {
        return notANotice();
    }
    if (text.size() < Magic.size()) {
        return needMoreBytes();
    }
    const std::size_t end = text.find(End, Magic.size());
    // Without a line end the count is huge, and substr cuts it to what is there, so the check
    // below also covers an unfinished line.
    const std::string_view line = text.substr(Magic.size(), end - Magic.size());
    if (!std::all_of(line.begin(), line.end(), isPrintable)) {
        return notANotice();
    }
    if (end == std::string_view::npos) {
        return text.size() < MaxRefusalNoticeSize ? needMoreBytes() : notANotice();
    }
    return readFields(line);
}

EncodedRefusalNotice encodeRefusalNotice(RefusalReason reason,
                                         std::optional<std::chrono::seconds> retryAfter) {
    EncodedRefusalNotice notice;
    auto* const begin = reinterpret_cast<char*>(notice.bytes.data());
    char* at = std::copy(Magic.begin(), Magic.end(), begin);
    const std::string_view name = nameOf(reason);
    at = std::copy(name.begin(), name.end(), at);
    if (retryAfter) {
        *at++ = ' ';
        // A negative wait becomes 0 and 100000 becomes 99999, so the reader's digit limit holds.
        // The longest line is then 11 + 16 + 1 + 5 + 1 = 34 bytes, which is why the writes into
        // the 64-byte buffer need no checks.
        const auto seconds =
            std::clamp(*retryAfter, std::chrono::seconds::zero(), MaxRefusalRetryAfter);
        at = std::to_chars(at, begin + MaxRefusalNoticeSize, seconds.count()).ptr;
    }
    *at++ = End;
    notice.size = static_cast<std::size_t>(at - begin);
    return notice;
}
