/*
 * Counts what becomes of STUN datagrams in separate atomic counters and writes them out as metrics
 * text. The recording methods each add to one or two counters; render() reads them one by one, so
 * a reading taken during traffic can show a datagram as received before its outcome is counted.
 */
#include "StunMetrics.h"

#include <string_view>

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

// These texts are the `reason` label values in render(); a new enumerator needs a case here and a
// larger `silences` array.
std::string_view labelOf(StunSilence why) {
    switch (why) {
    case StunSilence::NotStun:
        return "not_stun";
    case StunSilence::TooShort:
        return "too_short";
    case StunSilence::NoRoomForError:
        return "no_room_for_error";
    }
    return "unknown";
}

// Writes one family without labels: for stun_answers_total at 7 the last line reads
// port_test_server_stun_answers_total 7.
void counter(std::string& text, std::string_view name, std::string_view help, std::uint64_t value) {
    text.append("# HELP port_test_server_").append(name).append(" ").append(help).append("\n");
    text.append("# TYPE port_test_server_").append(name).append(" counter\n");
    text.append("port_test_server_").append(name).append(" ").append(std::to_string(value));
    text.append("\n");
}

} // namespace

void StunMetrics::received(std::size_t bytes) {
    requests.fetch_add(1, Relaxed);
    bytesIn.fetch_add(bytes, Relaxed);
}

void StunMetrics::limited() {
    rateLimited.fetch_add(1, Relaxed);
}

void StunMetrics::silent(StunSilence why) {
    // The enumerator's value is the index: TooShort is 1, so it adds to silences[1], which
    // render() labels too_short.
    silences[static_cast<std::size_t>(why)].fetch_add(1, Relaxed);
}

void StunMetrics::answered(std::size_t bytes) {
    answers.fetch_add(1, Relaxed);
    bytesOut.fetch_add(bytes, Relaxed);
}

void StunMetrics::sendFailed() {
    sendErrors.fetch_add(1, Relaxed);
}

std::string StunMetrics::render() const {
    std::string text;
    counter(text, "stun_datagrams_total", "STUN datagrams received.", requests.load(Relaxed));
    counter(text, "stun_received_bytes_total", "UDP payload bytes of the STUN datagrams received.",
            bytesIn.load(Relaxed));
    counter(text, "stun_answers_total", "STUN answers sent.", answers.load(Relaxed));
    counter(text, "stun_sent_bytes_total", "UDP payload bytes of the STUN answers sent.",
            bytesOut.load(Relaxed));
    counter(text, "stun_rate_limited_total",
            "STUN datagrams dropped by the per-source or the total rate limit.",
            rateLimited.load(Relaxed));
    counter(text, "stun_send_errors_total", "STUN answers the system refused to send.",
            sendErrors.load(Relaxed));
    text.append("# HELP port_test_server_stun_unanswered_total STUN datagrams left unanswered, "
                "by reason.\n# TYPE port_test_server_stun_unanswered_total counter\n");
    for (std::size_t i = 0; i < silences.size(); ++i) {
        text.append("port_test_server_stun_unanswered_total{reason=\"")
            .append(labelOf(static_cast<StunSilence>(i)))
            .append("\"} ")
            .append(std::to_string(silences[i].load(Relaxed)))
            .append("\n");
    }
    return text;
}
