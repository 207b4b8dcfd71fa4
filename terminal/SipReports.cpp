/*
 * Turns one SIP check report into plain text, a JSON object or a monitoring status line. The JSON
 * and monitoring forms take their verdict from verdictOf(), so they agree on the result, and the
 * name functions map each enum to the fixed word that scripts see. The JSON is built from the
 * inside out: line changes into requests, requests into paths, paths into the report.
 */
#include "SipReports.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// CouldNotRun leaves the switch and shares the final return, which also gives the function a value
// on every path. The other name functions are built the same way.
const char* verdictName(SipCheckVerdict verdict) {
    switch (verdict) {
    case SipCheckVerdict::Clean:
        return "clean";
    case SipCheckVerdict::Lossy:
        return "lossy";
    case SipCheckVerdict::Rewritten:
        return "rewritten";
    case SipCheckVerdict::CouldNotRun:
        break;
    }
    return "could-not-run";
}

// Returns Json rather than a string so that a check that ran gives null: scripts can test this
// field for null before reading it as a reason.
Json couldNotRunName(SipCheckReport::Outcome outcome) {
    switch (outcome) {
    case SipCheckReport::Outcome::Unreachable:
        return "unreachable";
    case SipCheckReport::Outcome::TooOld:
        return "too-old";
    case SipCheckReport::Outcome::Refused:
        return "refused";
    case SipCheckReport::Outcome::Cancelled:
        return "cancelled";
    case SipCheckReport::Outcome::Ran:
        break;
    }
    return nullptr;
}

const char* kindName(SipRequestKind kind) {
    switch (kind) {
    case SipRequestKind::Register:
        return "register";
    case SipRequestKind::Invite:
        return "invite";
    case SipRequestKind::Large:
        break;
    }
    return "large-invite";
}

const char* exchangeOutcomeName(SipExchange::Outcome outcome) {
    switch (outcome) {
    case SipExchange::Outcome::Echoed:
        return "echoed";
    case SipExchange::Outcome::Lost:
        return "lost";
    case SipExchange::Outcome::BadAnswer:
        return "bad-answer";
    case SipExchange::Outcome::NotSent:
        break;
    }
    return "not-sent";
}

const char* changeName(SipLineChange::Kind kind) {
    switch (kind) {
    case SipLineChange::Kind::Changed:
        return "changed";
    case SipLineChange::Kind::Added:
        return "added";
    case SipLineChange::Kind::Removed:
        break;
    }
    return "removed";
}

// Empty text means "nothing to tell" in the report, and null says so without a script having to
// compare strings.
Json orNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json exchangeObject(const SipExchange& exchange) {
    Json changes = Json::array();
    // A list of pairs that each start with a string becomes a JSON object, so this appends one
    // object per change. An added or removed line can leave one side empty, which is written as
    // null.
    for (const auto& change : exchange.changes)
        changes.push_back({{"kind", changeName(change.kind)},
                           {"sent", orNull(change.sent)},
                           {"arrived", orNull(change.arrived)}});
    return {{"request", kindName(exchange.kind)},
            {"bytes", exchange.size},
            {"outcome", exchangeOutcomeName(exchange.outcome)},
            {"seenFrom", orNull(exchange.seenFrom)},
            {"changes", changes},
            {"contentLengthMismatch", exchange.contentLengthMismatch},
            {"problem", orNull(exchange.problem)}};
}

// A path without exchanges still gets an empty "requests" array, not null, so scripts can loop
// over it unchecked.
Json pathObject(const SipPath& path) {
    Json requests = Json::array();
    for (const auto& exchange : path.exchanges)
        requests.push_back(exchangeObject(exchange));
    return {{"transport", path.transport == SipTransport::Udp ? "udp" : "tcp"},
            {"localPort", path.localPort},
            {"echoPort", path.echoPort},
            {"problem", orNull(path.problem)},
            {"requests", requests}};
}

// Losses alone only warn; a rewrite is critical, and a check that could not run is unknown rather
// than a failure.
std::string nagiosState(SipCheckVerdict verdict) {
    switch (verdict) {
    case SipCheckVerdict::Clean:
        return "OK";
    case SipCheckVerdict::Lossy:
        return "WARNING";
    case SipCheckVerdict::Rewritten:
        return "CRITICAL";
    case SipCheckVerdict::CouldNotRun:
        break;
    }
    return "UNKNOWN";
}

std::string nagiosSummary(const SipCheckReport& report, SipCheckVerdict verdict) {
    switch (verdict) {
    case SipCheckVerdict::Clean:
        return "nothing rewritten over UDP and TCP";
    case SipCheckVerdict::Lossy:
        return "nothing rewritten, but messages lost";
    case SipCheckVerdict::Rewritten:
        return "SIP rewritten on the way (a SIP ALG)";
    case SipCheckVerdict::CouldNotRun:
        break;
    }
    const auto lines = sipCheckLines(report);
    // A status line has room for one reason, so only the first of the plain-word lines is used,
    // with a fixed text if there are none.
    return lines.empty() ? "the check could not run" : lines.front();
}

} // namespace

std::string sipTextReport(const SipCheckReport& report) {
    std::string text;
    for (const auto& line : sipCheckLines(report))
        text += line + "\n";
    return text;
}

std::string sipJsonReport(const SipCheckReport& report) {
    const SipCheckVerdict verdict = verdictOf(report);
    Json paths = Json::array();
    for (const auto& path : report.paths)
        paths.push_back(pathObject(path));
    // The ordered JSON type keeps the keys in the order written here, so reordering these lines
    // changes the output.
    const Json object{
        {"check", "sip"},
        {"server", report.server},
        {"outcome", verdictName(verdict)},
        {"exitCode", static_cast<int>(verdict)},
        {"couldNotRun", couldNotRunName(report.outcome)},
        {"detail", orNull(report.detail)},
        {"retryAfterS", report.retryAfter ? Json(report.retryAfter->count()) : Json(nullptr)},
        {"localAddress", orNull(report.localAddress)},
        {"paths", paths},
        {"lines", sipCheckLines(report)},
    };
    // Text from the network may not be valid UTF-8; with `replace`, bad bytes become the
    // replacement character, where the default handler would throw. The output is indented by two
    // spaces.
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string sipNagiosLine(const SipCheckReport& report) {
    const SipCheckVerdict verdict = verdictOf(report);
    std::size_t rewritten = 0;
    std::size_t lost = 0;
    for (const auto& path : report.paths)
        for (const auto& exchange : path.exchanges) {
            // Counts requests, not lines: one request with three changed lines adds 1. A wrong
            // Content-Length counts even when no line change was recorded.
            rewritten += exchange.outcome == SipExchange::Outcome::Echoed &&
                         (!exchange.changes.empty() || exchange.contentLengthMismatch);
            // A bad answer counts as lost here; a request that was not sent enters neither count.
            lost += exchange.outcome == SipExchange::Outcome::Lost ||
                    exchange.outcome == SipExchange::Outcome::BadAnswer;
        }
    // Performance data follows the bar as value;warn;crit;min: the thresholds are left empty and
    // the minimum is 0, as in "lost=2;;;0".
    return "SIP " + nagiosState(verdict) + " - " + nagiosSummary(report, verdict) +
           " | rewritten=" + std::to_string(rewritten) + ";;;0 lost=" + std::to_string(lost) +
           ";;;0\n";
}
