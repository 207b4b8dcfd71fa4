#include "StunMessage.h"

DecodedStun decodeStun(std::span<const std::uint8_t> bytes) {
    DecodedStun decoded;
    // A copy in libre's own memory: attributes such as PADDING keep a reference to the buffer.
    MbufPtr buffer{mbuf_alloc(bytes.size())};
    if (!buffer || mbuf_write_mem(buffer.get(), bytes.data(), bytes.size()) != 0) {
        return decoded;
    }
    buffer->pos = 0;
    stun_msg* message = nullptr;
    if (stun_msg_decode(&message, buffer.get(), &decoded.unknown) == 0) {
        decoded.message.reset(message);
    }
    return decoded;
}

std::vector<std::uint8_t> bytesOf(const mbuf& buffer) {
    return {buffer.buf, buffer.buf + buffer.end};
}

sa toLibreAddress(const sockaddr* address) {
    sa converted{};
    sa_set_sa(&converted, address);
    return converted;
}
