/*
 * Decodes a SIP message with libre and copies the result into plain strings. decodeSipMessage puts
 * the bytes in a libre buffer, runs the parser and calls copied() while buffer and decoded message
 * are both alive. The two lookups then search the copied headers in wire order.
 */
#include "SipMessage.h"

#include <re.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

std::string text(const pl& part) {
    // A part the parser did not set has a null pointer, which std::string's constructor must not
    // be given.
    return std::string(part.p ? part.p : "", part.l);
}

SipHeaderId idOf(sip_hdrid id) {
    switch (id) {
    case SIP_HDR_VIA:
        return SipHeaderId::Via;
    case SIP_HDR_FROM:
        return SipHeaderId::From;
    case SIP_HDR_TO:
        return SipHeaderId::To;
    case SIP_HDR_CALL_ID:
        return SipHeaderId::CallId;
    case SIP_HDR_CSEQ:
        return SipHeaderId::CSeq;
    case SIP_HDR_CONTACT:
        return SipHeaderId::Contact;
    case SIP_HDR_CONTENT_TYPE:
        return SipHeaderId::ContentType;
    case SIP_HDR_CONTENT_LENGTH:
        return SipHeaderId::ContentLength;
    default:
        return SipHeaderId::Other;
    }
}

// libre's objects are reference counted, so they are released with mem_deref, not delete.
struct Dereference {
    void operator()(void* object) const { mem_deref(object); }
};

template <typename T> using Held = std::unique_ptr<T, Dereference>;

SipMessage copied(const sip_msg& decoded) {
    SipMessage message;
    message.isRequest = decoded.req;
    message.method = text(decoded.met);
    message.status = decoded.scode;
    message.reason = text(decoded.reason);
    for (const le* at = list_head(&decoded.hdrl); at; at = at->next) {
        const auto* header = static_cast<const sip_hdr*>(at->data);
        message.headers.push_back({idOf(header->id), text(header->name), text(header->val)});
    }
    // The parser leaves the buffer's position after the header block, so what remains from there
    // is the body.
    message.body.assign(reinterpret_cast<const char*>(mbuf_buf(decoded.mb)),
                        mbuf_get_left(decoded.mb));
    return message;
}

} // namespace

// The result points into headers, so it holds only until that vector changes or the message is
// destroyed.
const SipHeader* SipMessage::first(SipHeaderId id) const {
    const auto found = std::find_if(headers.begin(), headers.end(),
                                    [id](const SipHeader& header) { return header.id == id; });
    return found == headers.end() ? nullptr : &*found;
}

// Compares the name as written, so "Via" does not find a compact "v"; first() does, as libre gives
// both forms the same id.
const SipHeader* SipMessage::named(std::string_view name) const {
    const auto found =
        std::find_if(headers.begin(), headers.end(), [name](const SipHeader& header) {
            return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(),
                              [](char a, char b) {
                                  return std::tolower(static_cast<unsigned char>(a)) ==
                                         std::tolower(static_cast<unsigned char>(b));
                              });
        });
    return found == headers.end() ? nullptr : &*found;
}

std::optional<SipMessage> decodeSipMessage(std::string_view bytes) {
    Held<mbuf> buffer(mbuf_alloc(bytes.size() + 1));
    if (!buffer || mbuf_write_mem(buffer.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()) != 0)
        return std::nullopt;
    // Writing moved the position to the end, and the parser reads from the position on, so without
    // this it would see no bytes.
    buffer->pos = 0;
    sip_msg* decoded = nullptr;
    const int error = sip_msg_decode(&decoded, buffer.get());
    // Takes ownership before the error is checked, so both ways out release the message.
    const Held<sip_msg> held(decoded);
    if (error != 0 || !decoded)
        return std::nullopt;
    return copied(*decoded);
}
