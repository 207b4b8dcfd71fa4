/*
 * Finds where one SIP message ends in a byte stream. frameSipMessage locates the blank line, reads
 * the Content-Length from the headers before it and adds the two sizes. No state is held between
 * calls, so the caller passes the bytes from the message's start again when more have arrived.
 */
#include "SipFraming.h"

#include <algorithm>
#include <cctype>

namespace {

// Keeps the value number() builds below 10^8, so it cannot overflow; a longer run is refused even
// if it is mostly leading zeros.
constexpr std::size_t MaxContentLengthDigits = 8;

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    // Lines are split at the line feed alone, so one that ended in CRLF still carries its CR here.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::size_t> number(std::string_view digits) {
    if (digits.empty() || digits.size() > MaxContentLengthDigits ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    std::size_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<std::size_t>(c - '0');
    return value;
}

} // namespace

std::optional<std::size_t> sipHeadEnd(std::string_view bytes) {
    // For "A" followed by two CRLFs the first line feed is at 2 and the result is 5, the index
    // just after the blank line.
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        const std::string_view rest = bytes.substr(at + 1);
        if (rest.starts_with("\r\n"))
            return at + 3;
        if (rest.starts_with("\n"))
            return at + 2;
    }
    return std::nullopt;
}

SipContentLength sipContentLength(std::string_view head) {
    SipContentLength found;
    // Starting at the first line feed skips the start line, whose "sip:" would otherwise be taken
    // for the end of a header name.
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos) {
        const std::size_t end = head.find('\n', start + 1);
        const std::string_view line = head.substr(start + 1, end - start - 1);
        start = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        if (!sameName(name, "Content-Length") && !sameName(name, "l"))
            continue;
        const auto value = number(trimmed(line.substr(colon + 1)));
        if (!value || (found.value && *found.value != *value))
            return {false, std::nullopt};
        found.value = value;
    }
    return found;
}

SipFrame frameSipMessage(std::string_view bytes, std::size_t maxSize) {
    // Only the first maxSize bytes are searched, so a full buffer without a blank line becomes
    // Invalid instead of waiting forever.
    const auto headEnd = sipHeadEnd(bytes.substr(0, maxSize));
    if (!headEnd)
        return bytes.size() < maxSize
                   ? SipFrame{}
                   : SipFrame{SipFrame::Kind::Invalid, 0, "header block too large"};
    const auto length = sipContentLength(bytes.substr(0, *headEnd));
    if (!length.valid)
        return {SipFrame::Kind::Invalid, 0, "Content-Length not a length"};
    const std::size_t size = *headEnd + length.value.value_or(0);
    // Tested before the body is awaited: a 200-byte head with a length of 50 and a maxSize of 240
    // fails as soon as the head is there.
    if (size > maxSize)
        return {SipFrame::Kind::Invalid, 0, "message too large"};
    if (bytes.size() < size)
        return {};
    return {SipFrame::Kind::Complete, size, {}};
}
