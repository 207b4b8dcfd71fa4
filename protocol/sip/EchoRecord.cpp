/*
 * Converts an echo record to and from the text of an answer's body. Encoding joins a magic prefix,
 * a line with transport, address and port, and the raw request, then deflates the whole and writes
 * it as base64. Decoding undoes these steps in reverse, and a step that fails gives nullopt.
 */
#include "EchoRecord.h"

#include "Deflate.h"
#include "SipWire.h"

#include <re.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view Magic = "PT-ECHO 1 "sv;
// An echo holds one message and a line before it; anything larger is not from the echo.
constexpr std::size_t MaxUnpackedSize = 4 * MaxSipMessageSize;

std::string base64(std::string_view bytes) {
    // Leaves room for a partial last group: 4 bytes give 4 * (1 + 1) = 8 characters. base64_encode
    // then sets the size really used.
    std::string text(4 * (bytes.size() / 3 + 1), '\0');
    std::size_t size = text.size();
    base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text.data(),
                  &size);
    text.resize(size);
    return text;
}

std::optional<std::string> unbase64(std::string_view text) {
    // Blanks and line breaks are dropped first, so a body that was folded on its way still
    // decodes.
    std::string clean;
    std::copy_if(text.begin(), text.end(), std::back_inserter(clean),
                 [](char c) { return c != '\r' && c != '\n' && c != ' ' && c != '\t'; });
    std::string bytes(clean.size() / 4 * 3 + 3, '\0');
    std::size_t size = bytes.size();
    if (base64_decode(clean.data(), clean.size(), reinterpret_cast<std::uint8_t*>(bytes.data()),
                      &size) != 0)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// "<transport> <address> <port>"
std::optional<EchoRecord> parsedLine(std::string_view line) {
    const auto space = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (space == std::string_view::npos || lastSpace == space)
        return std::nullopt;
    EchoRecord record;
    record.transport = line.substr(0, space);
    record.address = line.substr(space + 1, lastSpace - space - 1);
    const std::string_view port = line.substr(lastSpace + 1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), record.port);
    // from_chars stops at the first non-digit and reports a value over 65535 as an error, so
    // "5060x" and "70000" are both refused.
    if (error != std::errc() || end != port.data() + port.size() ||
        (record.transport != "udp" && record.transport != "tcp") || record.address.empty())
        return std::nullopt;
    return record;
}

} // namespace

std::string encodeEchoRecord(const EchoRecord& record) {
    std::string plain(Magic);
    plain += record.transport + ' ' + record.address + ' ' + std::to_string(record.port) + '\n';
    plain += record.arrived;
    return base64(deflated(plain));
}

std::optional<EchoRecord> decodeEchoRecord(std::string_view body) {
    const auto packed = unbase64(body);
    const auto plain = packed ? inflated(*packed, MaxUnpackedSize) : std::nullopt;
    if (!plain || !plain->starts_with(Magic))
        return std::nullopt;
    const std::string_view rest = std::string_view(*plain).substr(Magic.size());
    // Only the first line feed ends the line; later ones belong to the request's bytes, which are
    // kept unchanged.
    const auto end = rest.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    auto record = parsedLine(rest.substr(0, end));
    if (record)
        record->arrived = rest.substr(end + 1);
    return record;
}
