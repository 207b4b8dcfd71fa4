/*
 * Works out the answer to SIP bytes without touching a socket: the caller gets a kind, the text to
 * send (empty for none) and the number of bytes used up. Datagrams and streams share echoed(),
 * which puts a record of the source and the arrived bytes into a 200. A datagram needs a proven
 * token and may not draw a longer answer, while a stream is first cut into messages. No state is
 * kept between calls, so the stream's caller must drop the consumed bytes itself.
 */
#include "SipEchoReply.h"

#include "EchoRecord.h"
#include "SipFraming.h"
#include "SipMessage.h"
#include "SipWire.h"

#include <algorithm>
#include <array>

namespace {

constexpr SipHeaderId TransactionHeaders[] = {SipHeaderId::Via, SipHeaderId::From, SipHeaderId::To,
                                              SipHeaderId::CallId, SipHeaderId::CSeq};

std::string_view fullName(SipHeaderId id) {
    switch (id) {
    case SipHeaderId::Via:
        return "Via";
    case SipHeaderId::From:
        return "From";
    case SipHeaderId::To:
        return "To";
    case SipHeaderId::CallId:
        return "Call-ID";
    case SipHeaderId::CSeq:
        return "CSeq";
    default:
        return {};
    }
}

// The request's transaction headers in their order, every Via kept; a To without a tag gets
// one, as a server's answer must carry.
std::string transactionHeaders(const SipMessage& request) {
    std::string text;
    // One pass per name gives the fixed order Via, From, To, Call-ID, CSeq whatever the request's
    // own, while several Vias keep their order among themselves. A missing header is left out.
    for (const auto id : TransactionHeaders) {
        for (const auto& header : request.headers) {
            if (header.id != id)
                continue;
            text += std::string(fullName(id)) + ": " + header.value;
            if (id == SipHeaderId::To && header.value.find(";tag=") == std::string::npos)
                text += ";tag=pt-echo";
            text += "\r\n";
        }
    }
    return text;
}

// The headers must be empty or end in CRLF, as the next line is joined straight on. Content-Length
// is written even for an empty body, so that a stream's reader knows where the answer ends.
std::string response(std::string_view status, const std::string& headers,
                     std::string_view contentType, std::string_view body) {
    std::string text = "SIP/2.0 " + std::string(status) + "\r\n" + headers;
    if (!contentType.empty())
        text += "Content-Type: " + std::string(contentType) + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text += body;
    return text;
}

std::string recordOf(std::string_view arrived, const SipEchoSource& source) {
    return encodeEchoRecord({std::string(source.transport), source.address.to_string(), source.port,
                             std::string(arrived)});
}

std::string echoOf(const SipMessage& request, std::string_view arrived,
                   const SipEchoSource& source) {
    return response("200 OK", transactionHeaders(request), SipEchoContentType,
                    recordOf(arrived, source));
}

std::optional<SipMessage> requestIn(std::string_view bytes) {
    auto message = decodeSipMessage(bytes);
    if (!message || !message->isRequest)
        return std::nullopt;
    return message;
}

SipEchoReply echoed(const SipMessage& request, std::string_view arrived,
                    const SipEchoSource& source, std::size_t consumed) {
    // SIP gives an ACK no response; consumed is still set, so that a stream moves past it.
    if (request.method == "ACK")
        return {SipEchoReply::Kind::NoAnswerDue, {}, consumed};
    return {SipEchoReply::Kind::Echoed, echoOf(request, arrived, source), consumed};
}

SipEchoReply badStream(std::size_t consumed) {
    return {SipEchoReply::Kind::NotARequest, response("400 Bad Request", {}, {}, {}), consumed};
}

} // namespace

SipEchoReply replyToDatagram(std::string_view datagram, const SipEchoSource& source,
                             const TokenCheck& proven) {
    if (datagram.size() > MaxSipMessageSize)
        return {SipEchoReply::Kind::NotARequest, {}, 0};
    const auto request = requestIn(datagram);
    if (!request)
        return {SipEchoReply::Kind::NotARequest, {}, 0};
    const SipHeader* token = request->named(SipTokenHeader);
    // The answer stays empty here, since a datagram by itself does not show that its sender is at
    // the source address.
    if (!token || !proven(token->value))
        return {SipEchoReply::Kind::Unproven, {}, 0};
    auto reply = echoed(*request, datagram, source, datagram.size());
    // An answer never outgrows its datagram: for a 600-byte request a 900-byte echo is replaced by
    // the 400, and if that too passes 600 bytes nothing is sent. An ACK's empty answer returns
    // here.
    if (reply.answer.size() <= datagram.size())
        return reply;
    std::string refusal =
        response("400 Echo Larger Than Request", transactionHeaders(*request), {}, {});
    if (refusal.size() > datagram.size())
        refusal.clear();
    return {SipEchoReply::Kind::DoesNotFit, std::move(refusal), datagram.size()};
}

std::string busyAnswer(std::string_view request, std::chrono::seconds retryAfter,
                       std::size_t maxSize) {
    const auto decoded = requestIn(request);
    std::string headers = decoded ? transactionHeaders(*decoded) : std::string();
    // A wait of zero is raised to 1 second. If the request does not decode, Retry-After goes out
    // without transaction headers.
    headers +=
        "Retry-After: " + std::to_string(std::max<long long>(1, retryAfter.count())) + "\r\n";
    std::string answer = response("503 Service Unavailable", headers, {}, {});
    if (answer.size() > maxSize)
        answer.clear();
    return answer;
}

SipEchoReply replyToStream(std::string_view buffered, const SipEchoSource& source, bool ended) {
    const SipFrame frame = frameSipMessage(buffered, MaxSipMessageSize);
    std::string_view message;
    switch (frame.kind) {
    case SipFrame::Kind::Invalid:
        return badStream(buffered.size());
    case SipFrame::Kind::NeedMoreBytes:
        // Nothing is consumed here, so the caller keeps the bytes and asks again when more have
        // come.
        if (!ended)
            return {SipEchoReply::Kind::NeedMoreBytes, {}, 0};
        // At the end what is left is echoed as it came: a message cut short by a Content-Length
        // too large, or the rest of a body one too small left behind, is what the check looks for.
        if (const auto request = requestIn(buffered))
            return echoed(*request, buffered, source, buffered.size());
        // There is no request to copy transaction headers from, so the 200 carries just the
        // record.
        return {SipEchoReply::Kind::Echoed,
                response("200 OK", {}, SipEchoContentType, recordOf(buffered, source)),
                buffered.size()};
    case SipFrame::Kind::Complete:
        // With 700 bytes buffered and a first message of 300, 300 are consumed and the next call
        // starts on the other 400.
        message = buffered.substr(0, frame.size);
        break;
    }
    const auto request = requestIn(message);
    if (!request)
        return badStream(buffered.size());
    return echoed(*request, message, source, message.size());
}
