#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One short ASCII line the server writes on a connection (a refusal notice, the address it saw),
// built in place, so writing it allocates nothing.
struct EncodedLine {
    static constexpr std::size_t Capacity = 64;

    std::array<std::uint8_t, Capacity> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> view() const { return std::span(bytes).first(size); }
};
