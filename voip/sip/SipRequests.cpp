/*
 * Writes the text of a registration or a call and pads it to be at least as long as the echo's
 * estimated answer and, for the large kind, at least LargeTarget bytes. The answer's length
 * depends on how well the request compresses, so the text is built, measured and built again with
 * more padding. Only the padding header differs between rounds.
 */
#include "SipRequests.h"

#include "Deflate.h"
#include "SipWire.h"

#include <algorithm>

namespace {

// A large request stays under a 1 500-byte path's datagram once its IP and UDP headers are on.
constexpr std::size_t LargeTarget = 1'400;
// The echo's own lines (status, Content-Type, Content-Length, the To tag), the record's first
// line, and what an ALG may add on the way (Via's received= and rport=).
constexpr std::size_t EchoOverhead = 220;
constexpr std::size_t RtpPort = 49'170;
constexpr int FitAttempts = 6;
// The headers the echo's answer copies from the request.
constexpr std::string_view CopiedHeaders[] = {"Via:", "From:", "To:", "Call-ID:", "CSeq:"};

std::string transportName(SipTransport transport) {
    return transport == SipTransport::Udp ? "UDP" : "TCP";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string sdpBody(const SipRequestFields& fields) {
    const std::string& address = fields.localAddress;
    return "v=0\r\n"
           "o=port-test " +
           fields.unique + " 1 IN IP4 " + address +
           "\r\n"
           "s=port-test\r\n"
           "c=IN IP4 " +
           address +
           "\r\n"
           "t=0 0\r\n"
           "m=audio " +
           std::to_string(RtpPort) +
           " RTP/AVP 0 8 101\r\n"
           "a=rtpmap:0 PCMU/8000\r\n"
           "a=rtpmap:8 PCMA/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\n"
           "a=sendrecv\r\n";
}

// The local address goes into the request line, Via, From, To, Call-ID, Contact and the SDP, which
// gives a rewriter plenty of places to change.
std::string withPadding(const SipRequestFields& fields, std::size_t padding) {
    const bool invite = fields.kind != SipRequestKind::Register;
    const std::string method = invite ? "INVITE" : "REGISTER";
    const std::string hostPort = fields.localAddress + ":" + std::to_string(fields.localPort);
    const std::string user = "sip:port-test@" + fields.localAddress;
    const std::string body = invite ? sdpBody(fields) : std::string();
    std::string text = method + " sip:" + (invite ? "echo@" : "") + hostPort + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/" + transportName(fields.transport) + " " + hostPort + ";branch=z9hG4bK" +
            fields.unique + ";rport\r\n";
    text += "Max-Forwards: 70\r\n";
    text += "From: <" + user + ">;tag=" + fields.unique + "\r\n";
    text += "To: <" + (invite ? "sip:echo@" + fields.localAddress : user) + ">\r\n";
    text += "Call-ID: " + fields.unique + "@" + fields.localAddress + "\r\n";
    text += "CSeq: " + std::to_string(fields.sequence) + " " + method + "\r\n";
    text += "Contact: <sip:port-test@" + hostPort +
            ";transport=" + lower(transportName(fields.transport)) + ">\r\n";
    // Zero asks for a binding to be removed, so the test does not ask for a lasting registration.
    if (!invite)
        text += "Expires: 0\r\n";
    text += "User-Agent: port-test\r\n";
    text += std::string(SipTokenHeader) + ": " + fields.token + "\r\n";
    // With no padding the header is missing altogether. The first padding therefore adds its name
    // and line ending too, and overshoots the size asked for instead of falling short.
    if (padding > 0)
        text += std::string(SipPaddingHeader) + ": " + std::string(padding, 'x') + "\r\n";
    if (invite)
        text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return text + body;
}

// About what the echo's answer to `request` takes: its transaction headers come back as sent,
// its bytes as base64 of their zlib stream.
std::size_t echoSizeOf(const std::string& request) {
    std::size_t copied = 0;
    // Stops at the blank line, so SDP lines are not taken for headers.
    for (std::size_t start = 0; start < request.size();) {
        const std::size_t end = request.find("\r\n", start);
        const std::string_view line = std::string_view(request).substr(start, end - start);
        if (std::any_of(std::begin(CopiedHeaders), std::end(CopiedHeaders),
                        [line](std::string_view name) { return line.starts_with(name); }))
            copied += line.size() + 2;
        // Has to come before the step: without a CRLF, end is npos, and end + 2 would wrap round
        // to 1 and read the text again.
        if (end == std::string::npos || line.empty())
            break;
        start = end + 2;
    }
    const std::size_t packed = deflated(request).size();
    // Base64 makes 4 characters of 3 bytes, rounded up: 500 packed bytes give 4 * 167 = 668. A
    // multiple of 3 comes out 4 too high, which errs towards more padding.
    return EchoOverhead + copied + 4 * (packed / 3 + 1);
}

} // namespace

std::string sipRequest(const SipRequestFields& fields) {
    const std::size_t atLeast = fields.kind == SipRequestKind::Large ? LargeTarget : 0;
    std::size_t padding = 0;
    std::string request = withPadding(fields, padding);
    for (int attempt = 0; attempt < FitAttempts; ++attempt) {
        const std::size_t wanted = std::max(atLeast, echoSizeOf(request));
        if (request.size() >= wanted)
            break;
        // With a request of 800 bytes and 1 400 wanted, padding becomes 600. A run of one letter
        // packs to very little, so the estimated answer grows far more slowly than the request.
        // FitAttempts bounds the rounds, and the last text is returned even if it is still short.
        padding += wanted - request.size();
        request = withPadding(fields, padding);
    }
    return request;
}
