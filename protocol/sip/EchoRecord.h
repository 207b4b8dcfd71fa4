#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the SIP echo saw of one request, as its answer's body carries it (see SipWire.h).
struct EchoRecord {
    std::string transport; // "udp" or "tcp"
    std::string address;
    std::uint16_t port = 0;
    std::string arrived; // the request's bytes, exactly as they arrived

    friend bool operator==(const EchoRecord&, const EchoRecord&) = default;
};

// The body's text: base64, no line breaks.
std::string encodeEchoRecord(const EchoRecord& record);

// nullopt for a body that is not such a record, or that would unpack to more than a few times
// the largest SIP message.
std::optional<EchoRecord> decodeEchoRecord(std::string_view body);
