#include "StunAnswer.h"

#include "StunMessage.h"

#include <array>

namespace {

sa libreAddress(const asio::ip::udp::endpoint& endpoint) {
    return toLibreAddress(endpoint.data());
}

bool isBindingRequest(const stun_msg* message) {
    return stun_msg_class(message) == STUN_CLASS_REQUEST &&
           stun_msg_method(message) == STUN_METHOD_BINDING && stun_msg_mcookie(message);
}

// The answer's addresses, most needed first: XOR-MAPPED-ADDRESS is what every client asks for,
// OTHER-ADDRESS what RFC 5780's tests need next; RESPONSE-ORIGIN and the old MAPPED-ADDRESS
// only confirm. A null one is left out (libre skips attributes without a value).
struct AnswerAddresses {
    std::array<const sa*, 4> byImportance{};
};

// The success answer with the first `count` addresses, or nothing if libre cannot write it.
std::vector<std::uint8_t> success(const stun_msg* request, const AnswerAddresses& addresses,
                                  std::size_t count) {
    const auto kept = [&](std::size_t i) {
        return i < count ? addresses.byImportance[i] : nullptr;
    };
    MbufPtr buffer{mbuf_alloc(128)};
    if (!buffer ||
        stun_msg_encode(buffer.get(), STUN_METHOD_BINDING, STUN_CLASS_SUCCESS_RESP,
                        stun_msg_tid(request), nullptr, nullptr, 0, false, 0, 4,
                        STUN_ATTR_XOR_MAPPED_ADDR, kept(0), STUN_ATTR_OTHER_ADDR, kept(1),
                        STUN_ATTR_RESP_ORIGIN, kept(2), STUN_ATTR_MAPPED_ADDR, kept(3)) != 0) {
        return {};
    }
    return bytesOf(*buffer);
}

// A 420 naming the attributes it did not understand, with its reason only if that fits too
// (libre refuses an error without a reason text, so the short form has an empty one).
std::vector<std::uint8_t> unknownAttributes(const stun_msg* request,
                                            const stun_unknown_attr& unknown, std::size_t room) {
    char reason[] = "Unknown Attribute";
    char none[] = "";
    for (char* text : {reason, none}) {
        stun_errcode error{420, text};
        MbufPtr buffer{mbuf_alloc(128)};
        if (buffer &&
            stun_msg_encode(buffer.get(), STUN_METHOD_BINDING, STUN_CLASS_ERROR_RESP,
                            stun_msg_tid(request), &error, nullptr, 0, false, 0, 1,
                            STUN_ATTR_UNKNOWN_ATTR, &unknown) == 0 &&
            buffer->end <= room) {
            return bytesOf(*buffer);
        }
    }
    return {};
}

StunOutcome silent(StunSilence why) {
    return {std::nullopt, why};
}

StunOutcome unknownOrSilent(const stun_msg* request, const stun_unknown_attr& unknown,
                            std::size_t room, const asio::ip::udp::endpoint& source,
                            std::size_t arrivedOn) {
    auto bytes = unknownAttributes(request, unknown, room);
    if (bytes.empty()) {
        return silent(StunSilence::NoRoomForError);
    }
    return {StunAnswer{std::move(bytes), arrivedOn, source}, {}};
}

} // namespace

StunOutcome answerStun(std::span<const std::uint8_t> request, std::size_t arrivedOn,
                       const asio::ip::udp::endpoint& source, const StunPlaces& places) {
    const DecodedStun decoded = decodeStun(request);
    const stun_msg* message = decoded.message.get();
    if (!message || !isBindingRequest(message) || arrivedOn >= places.at.size() ||
        !places.at[arrivedOn]) {
        return silent(StunSilence::NotStun);
    }
    if (decoded.unknown.typec > 0) {
        return unknownOrSilent(message, decoded.unknown, request.size(), source, arrivedOn);
    }
    std::size_t from = arrivedOn;
    if (const stun_attr* change = stun_msg_attr(message, STUN_ATTR_CHANGE_REQ)) {
        from = StunPlaces::changed(arrivedOn, change->v.change_req.ip, change->v.change_req.port);
        if (!places.at[from]) {
            const stun_unknown_attr cannot{{STUN_ATTR_CHANGE_REQ}, 1};
            return unknownOrSilent(message, cannot, request.size(), source, arrivedOn);
        }
    }
    asio::ip::udp::endpoint to = source;
    if (const stun_attr* port = stun_msg_attr(message, STUN_ATTR_RESP_PORT)) {
        if (port->v.resp_port == 0) {
            return silent(StunSilence::NotStun);
        }
        to.port(port->v.resp_port);
    }

    const sa mapped = libreAddress(source);
    const sa origin = libreAddress(*places.at[from]);
    const auto& other = places.at[StunPlaces::changed(arrivedOn, true, true)];
    const sa otherAddress = other ? libreAddress(*other) : sa{};
    const AnswerAddresses addresses{{&mapped, other ? &otherAddress : nullptr, &origin, &mapped}};
    // From the fullest answer down to the mapped address alone, the first that fits.
    for (std::size_t count = addresses.byImportance.size(); count >= 1; --count) {
        auto bytes = success(message, addresses, count);
        if (!bytes.empty() && bytes.size() <= request.size()) {
            return {StunAnswer{std::move(bytes), from, to}, {}};
        }
    }
    return silent(StunSilence::TooShort);
}
