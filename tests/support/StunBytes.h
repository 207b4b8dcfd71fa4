#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// STUN requests written byte by byte, as a client of any make would send them, so the tests do
// not read the responder's answers through the codec that wrote them.
namespace StunBytes {

constexpr std::uint16_t ChangeRequest = 0x0003;
constexpr std::uint16_t Padding = 0x0026;
constexpr std::uint16_t ResponsePort = 0x0027;
constexpr std::uint16_t Software = 0x8022;
constexpr std::uint16_t BindingRequest = 0x0001;
constexpr std::uint16_t BindingSuccess = 0x0101;
constexpr std::uint16_t BindingError = 0x0111;
constexpr std::uint32_t MagicCookie = 0x2112A442;

struct Attribute {
    std::uint16_t type;
    std::vector<std::uint8_t> value;
};

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

inline std::uint16_t get16(const std::vector<std::uint8_t>& in, std::size_t at) {
    return static_cast<std::uint16_t>(in.at(at) << 8 | in.at(at + 1));
}

// A message of `type` with the transaction id `id`, `id` + 1, ... and `attributes`, each padded
// to 4.
inline std::vector<std::uint8_t> message(std::uint16_t type,
                                         const std::vector<Attribute>& attributes = {},
                                         std::uint32_t cookie = MagicCookie, std::uint8_t id = 1) {
    std::vector<std::uint8_t> body;
    for (const auto& attribute : attributes) {
        put16(body, attribute.type);
        put16(body, static_cast<std::uint16_t>(attribute.value.size()));
        body.insert(body.end(), attribute.value.begin(), attribute.value.end());
        body.resize((body.size() + 3) / 4 * 4, 0);
    }
    std::vector<std::uint8_t> out;
    put16(out, type);
    put16(out, static_cast<std::uint16_t>(body.size()));
    put32(out, cookie);
    for (std::uint8_t i = 0; i < 12; ++i) {
        out.push_back(static_cast<std::uint8_t>(id + i));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Attribute padding(std::size_t bytes) {
    return {Padding, std::vector<std::uint8_t>(bytes, 0)};
}

inline Attribute changeRequest(bool address, bool port) {
    return {ChangeRequest,
            {0, 0, 0, static_cast<std::uint8_t>((address ? 4 : 0) | (port ? 2 : 0))}};
}

inline Attribute responsePort(std::uint16_t port) {
    return {ResponsePort,
            {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port), 0, 0}};
}

// The attribute types of a message, in order (empty if it is cut short).
inline std::vector<std::uint16_t> attributeTypes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> types;
    for (std::size_t at = 20; at + 4 <= bytes.size();) {
        types.push_back(get16(bytes, at));
        at += 4 + (get16(bytes, at + 2) + 3u) / 4 * 4;
    }
    return types;
}

} // namespace StunBytes
