#pragma once

#include "EncodedLine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The lines the server answers a question with: a tag, one field, and a line feed,
//
//     <tag> <field>[ <later fields>]\n
//
// printable ASCII, at most EncodedLine::Capacity bytes. Fields after the first are ignored, so
// later servers may add some.

struct TaggedLineVerdict {
    enum class Kind {
        Complete,      // a complete line; `field` holds its first field as written
        NotThisLine,   // no bytes that follow can make these such a line
        NeedMoreBytes, // such a line so far, not yet complete
    };
    Kind kind;
    std::string field;

    friend bool operator==(const TaggedLineVerdict&, const TaggedLineVerdict&) = default;
};

struct TaggedLineFormat {
    std::string_view tag; // with its trailing space
    bool (*isFieldCharacter)(char);
    std::size_t maxFieldLength;
};

// Judges the bytes received so far from the start of the connection; decided by
// EncodedLine::Capacity bytes at the latest.
TaggedLineVerdict readTaggedLine(const TaggedLineFormat& format,
                                 std::span<const std::uint8_t> received);

// The line for `field`, cut to the format's longest field; built in place.
EncodedLine encodeTaggedLine(const TaggedLineFormat& format, std::string_view field);
