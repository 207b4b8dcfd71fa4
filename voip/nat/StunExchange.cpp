/*
 * Sends a datagram over UDP and repeats it until a fitting one comes back or time runs out.
 * exchange builds on sendUntilReceived: it sends a Binding request and takes the answer with the
 * same transaction id. A cancel leaves both as the NatCheckCancelled that waitForDatagrams throws.
 */
#include "StunExchange.h"

bool sendUntilReceived(const UdpSocket& from, const sa& to, std::span<const std::uint8_t> bytes,
                       const UdpSocket& receiver,
                       const std::function<bool(const UdpSocket::Datagram&)>& wanted,
                       std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    const int watched[] = {receiver.descriptor()};
    for (int send = 0; send < 4; ++send) {
        from.sendTo(to, bytes);
        // With a timeout of 2000 ms the sends go out at about 0, 500, 1000 and 1500 ms. The cap at
        // `end` keeps late rounds from adding up past the timeout.
        const auto resend = std::min(end, std::chrono::steady_clock::now() + timeout / 4);
        while (std::chrono::steady_clock::now() < resend) {
            waitForDatagrams(watched, resend, cancel);
            // One wake-up may stand for several datagrams, so the queue is emptied before waiting
            // again.
            while (const auto datagram = receiver.receive()) {
                if (wanted(*datagram)) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::optional<StunReply> exchange(const UdpSocket& socket, const sa& to, const StunAsk& ask,
                                  std::chrono::milliseconds timeout,
                                  const std::atomic<bool>& cancel) {
    const TransactionId id = newTransactionId();
    std::optional<StunReply> reply;
    sendUntilReceived(
        socket, to, bindingRequest(id, ask), socket,
        [&](const UdpSocket::Datagram& datagram) {
            reply = readBindingAnswer(datagram.bytes);
            // A late answer to an earlier request must not count. All resends carry one id, so an
            // answer to any of them does.
            if (reply && reply->id != id) {
                reply.reset();
            }
            return reply.has_value();
        },
        timeout, cancel);
    return reply;
}
