/*
 * Builds STUN Binding requests and reads what comes back, with libre doing the encoding and
 * decoding. The transaction id ties the two sides together: the caller makes it, bindingRequest
 * writes it, and the caller compares it with StunReply::id or passes it to isBindingRequest.
 */
#include "StunRequest.h"

#include "StunMessage.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for four IPv6 addresses of 24 bytes each, the most an answer gives.
constexpr std::size_t SoftwareLength = 96;

TransactionId idOf(const stun_msg* message) {
    TransactionId id{};
    std::memcpy(id.data(), stun_msg_tid(message), id.size());
    return id;
}

} // namespace

TransactionId newTransactionId() {
    TransactionId id{};
    rand_bytes(id.data(), id.size());
    return id;
}

// Returns an empty vector when the buffer cannot be had or the encoding fails.
std::vector<std::uint8_t> bindingRequest(const TransactionId& id, const StunAsk& ask) {
    std::string software = "Port Tester NAT check";
    // The 21 characters of the name are filled up with 75 spaces to reach SoftwareLength.
    software.resize(SoftwareLength, ' ');
    stun_change_req change{ask.changeAddress, ask.changePort};
    // The attribute count passed below stays 3; a null value makes the encoder leave that
    // attribute out, so a plain request carries SOFTWARE alone.
    const bool changes = ask.changeAddress || ask.changePort;
    std::uint16_t port = ask.responsePort.value_or(0);
    MbufPtr buffer{mbuf_alloc(256)};
    if (!buffer ||
        stun_msg_encode(buffer.get(), STUN_METHOD_BINDING, STUN_CLASS_REQUEST, id.data(), nullptr,
                        nullptr, 0, false, 0, 3, STUN_ATTR_SOFTWARE, software.c_str(),
                        STUN_ATTR_CHANGE_REQ, changes ? &change : nullptr, STUN_ATTR_RESP_PORT,
                        ask.responsePort ? &port : nullptr) != 0) {
        return {};
    }
    return bytesOf(*buffer);
}

// Does not check whose answer it is: the id is handed back for the caller to compare.
std::optional<StunReply> readBindingAnswer(std::span<const std::uint8_t> bytes) {
    const DecodedStun decoded = decodeStun(bytes);
    const stun_msg* message = decoded.message.get();
    if (!message || stun_msg_class(message) != STUN_CLASS_SUCCESS_RESP ||
        stun_msg_method(message) != STUN_METHOD_BINDING) {
        return std::nullopt;
    }
    // The old MAPPED-ADDRESS only where a server gives no XOR-MAPPED-ADDRESS.
    const stun_attr* mapped = stun_msg_attr(message, STUN_ATTR_XOR_MAPPED_ADDR);
    if (!mapped) {
        mapped = stun_msg_attr(message, STUN_ATTR_MAPPED_ADDR);
    }
    if (!mapped) {
        return std::nullopt;
    }
    StunReply reply{idOf(message), mapped->v.sa, std::nullopt};
    if (const stun_attr* other = stun_msg_attr(message, STUN_ATTR_OTHER_ADDR)) {
        reply.other = other->v.sa;
    }
    return reply;
}

// Looks for the request class, not a success answer: what hairpins back is the sender's own
// request, unchanged, so class, method and id must all match.
bool isBindingRequest(std::span<const std::uint8_t> bytes, const TransactionId& id) {
    const DecodedStun decoded = decodeStun(bytes);
    const stun_msg* message = decoded.message.get();
    return message && stun_msg_class(message) == STUN_CLASS_REQUEST &&
           stun_msg_method(message) == STUN_METHOD_BINDING && idOf(message) == id;
}
