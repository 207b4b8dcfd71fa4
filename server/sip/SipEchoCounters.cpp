/*
 * Writes the SIP echo's counters as Prometheus text. render() goes family by family: a HELP and a
 * TYPE line first, then the samples under the same prefixed name. Each counter is loaded by itself
 * while other threads may go on counting, so the numbers of one report need not belong to the same
 * instant.
 */
#include "SipEchoCounters.h"

namespace {

constexpr std::string_view Prefix = "port_test_server_sip_";

// NeedMoreBytes leaves the switch instead of returning, so a value outside the enum gets a label
// too.
constexpr std::string_view labelOf(std::size_t kind) {
    switch (static_cast<SipEchoReply::Kind>(kind)) {
    case SipEchoReply::Kind::Echoed:
        return "echoed";
    case SipEchoReply::Kind::Unproven:
        return "unproven";
    case SipEchoReply::Kind::NotARequest:
        return "not_a_request";
    case SipEchoReply::Kind::DoesNotFit:
        return "does_not_fit";
    case SipEchoReply::Kind::NoAnswerDue:
        return "no_answer_due";
    case SipEchoReply::Kind::NeedMoreBytes:
        break;
    }
    return "incomplete";
}

void family(std::string& text, std::string_view name, std::string_view help) {
    text.append("# HELP ").append(Prefix).append(name).append(" ").append(help).append("\n");
    text.append("# TYPE ").append(Prefix).append(name).append(" counter\n");
}

void sample(std::string& text, std::string_view name, std::string_view labels,
            std::uint64_t value) {
    text.append(Prefix).append(name);
    // Without labels the braces go too: a bare name and value, against name{outcome="echoed"} and
    // value.
    if (!labels.empty())
        text.append("{").append(labels).append("}");
    text.append(" ").append(std::to_string(value)).append("\n");
}

std::string outcome(std::string_view value) {
    return "outcome=\"" + std::string(value) + "\"";
}

} // namespace

std::string SipEchoCounters::render() const {
    std::string text;
    family(text, "datagrams_total", "SIP echo datagrams received, by what became of them.");
    // Runs over indexes 0 to 4 of the six and leaves out the last. A kind added to the enum needs
    // Kinds raised, since count() uses the kind as an index.
    for (std::size_t kind = 0; kind + 1 < Kinds; ++kind)
        sample(text, "datagrams_total", outcome(labelOf(kind)), datagrams[kind].load());
    sample(text, "datagrams_total", outcome("rate_limited"), datagramsRateLimited.load());
    family(text, "messages_total", "SIP echo messages read on TCP, by what became of them.");
    for (std::size_t kind = 0; kind + 1 < Kinds; ++kind)
        sample(text, "messages_total", outcome(labelOf(kind)), messages[kind].load());
    family(text, "answers_unsent_total", "SIP echo answers the system would not take at once.");
    sample(text, "answers_unsent_total", {}, unsent.load());
    family(text, "connections_total", "SIP echo TCP connections, by admission.");
    sample(text, "connections_total", outcome("accepted"), accepted.load());
    // Index 0 is Refusal::Limit and 1 is Refusal::Rate; reordering that enum would swap these two
    // labels.
    sample(text, "connections_total", outcome("source_limit"), refused[0].load());
    sample(text, "connections_total", outcome("rate_limit"), refused[1].load());
    family(text, "tokens_issued_total", "Address tokens handed out for the SIP echo.");
    sample(text, "tokens_issued_total", {}, tokens.load());
    return text;
}
