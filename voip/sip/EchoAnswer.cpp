/*
 * Sorts one SIP response into an echo with its record, a refusal with a waiting time, or a problem
 * in words. The CSeq number is read before the status is judged, so refusals and other failures
 * can also be matched to their request.
 */
#include "EchoAnswer.h"

#include "SipMessage.h"
#include "SipWire.h"

#include <charconv>

namespace {

std::optional<unsigned> sequenceOf(const SipMessage& message) {
    const SipHeader* cseq = message.first(SipHeaderId::CSeq);
    if (!cseq)
        return std::nullopt;
    unsigned number = 0;
    const auto* begin = cseq->value.data();
    // Parsing stops at the first character that is no digit: "7 OPTIONS" gives 7.
    const auto [end, error] = std::from_chars(begin, begin + cseq->value.size(), number);
    if (error != std::errc() || end == begin)
        return std::nullopt;
    return number;
}

} // namespace

EchoAnswer readEchoAnswer(std::string_view response) {
    EchoAnswer answer;
    const auto message = decodeSipMessage(response);
    if (!message || message->isRequest) {
        answer.problem = "the answer is not a SIP response";
        return answer;
    }
    answer.sequence = sequenceOf(*message);
    if (message->status == 503) {
        const SipHeader* retry = message->named("Retry-After");
        // Stays 0 when the header is missing or does not start with a number, so refusedFor is set
        // for any 503.
        unsigned seconds = 0;
        if (retry)
            std::from_chars(retry->value.data(), retry->value.data() + retry->value.size(),
                            seconds);
        answer.refusedFor = std::chrono::seconds(seconds);
    }
    const SipHeader* type = message->first(SipHeaderId::ContentType);
    // A 503 ends here too and gets a `problem` beside its refusedFor.
    if (message->status != 200 || !type || type->value != SipEchoContentType) {
        answer.problem = "the answer is \"" + std::to_string(message->status) + " " +
                         message->reason + "\", not an echo";
        return answer;
    }
    answer.record = decodeEchoRecord(message->body);
    if (!answer.record)
        answer.problem = "the echo's record cannot be read";
    return answer;
}
