/*
 * Rewrites control bytes as visible escapes, one byte at a time, and copies all others through, so
 * UTF-8 text stays intact.
 */
#include "PrintableText.h"

#include <cstdio>

namespace {

std::string escapeOf(unsigned char c) {
    switch (c) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    default:
        break;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    return escape;
}

} // namespace

std::string printable(std::string_view text) {
    std::string line;
    for (const char c : text) {
        // Unsigned, because a negative char would compare below 0x20 and bytes from 0x80 up would
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            line += escapeOf(byte);
        } else {
            line += c;
        }
    }
    return line;
}
