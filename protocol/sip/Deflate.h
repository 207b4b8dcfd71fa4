#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// zlib's stream format, kept apart from libre, which declares a crc32 of its own.
std::string deflated(std::string_view plain);

// nullopt for bytes that are not such a stream, or that would unpack to more than `maxSize`.
std::optional<std::string> inflated(std::string_view packed, std::size_t maxSize);
