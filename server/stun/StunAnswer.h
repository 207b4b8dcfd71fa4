#pragma once

#include "StunPlaces.h"

#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the responder sends for one datagram. Never more bytes than the request carried: an
// attacker who forges a victim's source address gets no more traffic sent to the victim than
// it sent itself, so the responder is no amplifier. The request's PADDING only buys room; the
// answer is never padded, and the attributes that do not fit are left out, least needed last.
struct StunAnswer {
    std::vector<std::uint8_t> bytes;
    // Which of the places sends it, and to where.
    std::size_t from = 0;
    asio::ip::udp::endpoint to;
};

// Why a datagram got no answer.
enum class StunSilence {
    NotStun,        // not a STUN Binding request with the magic cookie
    TooShort,       // no answer with a mapped address fits in the request's size
    NoRoomForError, // asks what the responder cannot do (an unknown attribute, a place it
                    // lacks), and no error answer fits either
};

struct StunOutcome {
    std::optional<StunAnswer> answer;
    StunSilence silence = StunSilence::NotStun; // meaningful without an answer
};

// The answer to `request`, which arrived at place `arrivedOn` from `source`.
StunOutcome answerStun(std::span<const std::uint8_t> request, std::size_t arrivedOn,
                       const asio::ip::udp::endpoint& source, const StunPlaces& places);
