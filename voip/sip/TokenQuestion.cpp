#include "TokenQuestion.h"

#include "AddressToken.h"
#include "PingProtocol.h"

#include <sys/socket.h>

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the bytes so far say; nullopt while they may still become a token or a notice.
std::optional<TokenAnswer> judged(const std::string& received, bool ended) {
    const auto token = readAddressToken(bytesOf(received));
    if (token.kind == AddressTokenVerdict::Kind::Token)
        return TokenAnswer{TokenAnswer::Kind::Token, token.token, {}, {}};
    const auto refusal = readRefusalNotice(bytesOf(received));
    if (refusal.kind == RefusalVerdict::Kind::Notice)
        return TokenAnswer{TokenAnswer::Kind::Refused, {}, {}, refusal.notice};
    const bool mayBecomeOne = token.kind == AddressTokenVerdict::Kind::NeedMoreBytes ||
                              refusal.kind == RefusalVerdict::Kind::NeedMoreBytes;
    // An older server reads the question as a request naming no port and answers nothing.
    if (ended || !mayBecomeOne)
        return TokenAnswer{TokenAnswer::Kind::TooOld, {}, {}, {}};
    return std::nullopt;
}

} // namespace

TokenAnswer askForToken(const sockaddr_in& server, std::chrono::milliseconds connectTimeout,
                        std::chrono::milliseconds answerTimeout, const std::atomic<bool>& cancel) {
    std::string failure;
    CheckSocket socket(SOCK_STREAM, 0, failure);
    if (!socket.open())
        return {TokenAnswer::Kind::Unreachable, {}, failure, {}};
    const auto connected =
        socket.connect(server, {CheckClock::now() + connectTimeout, cancel}, failure);
    if (connected == WaitEnd::Cancelled)
        return {TokenAnswer::Kind::Cancelled, {}, {}, {}};
    if (connected != WaitEnd::Ready)
        return {TokenAnswer::Kind::Unreachable, {}, failure, {}};
    const auto question = EncodePingRequest(AddressTokenQuestion);
    if (!socket.send({reinterpret_cast<const char*>(question.data()), question.size()}, failure))
        return {TokenAnswer::Kind::Unreachable, {}, failure, {}};
    // With the question alone sent, a server that does not know it sees the end and closes.
    socket.shutdownSending();
    const CheckWait wait{CheckClock::now() + answerTimeout, cancel};
    std::string received;
    for (;;) {
        bool ended = false;
        switch (socket.receive(received, wait, ended)) {
        case WaitEnd::Ready:
            if (auto answer = judged(received, ended))
                return *answer;
            continue;
        case WaitEnd::Cancelled:
            return {TokenAnswer::Kind::Cancelled, {}, {}, {}};
        case WaitEnd::TimedOut:
        case WaitEnd::Failed:
            break;
        }
        return {TokenAnswer::Kind::TooOld, {}, {}, {}};
    }
}
