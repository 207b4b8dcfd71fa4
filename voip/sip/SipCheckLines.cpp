/*
 * Turns a report into sentences for the user. A check that did not run yields one sentence about
 * why; otherwise the paths are taken in order, each giving lines for its own problem, for
 * rewriting and for losses, and a closing line may follow from verdictOf. The advice on losses
 * compares the requests within a path, and the path with the one over the other transport, so it
 * needs the whole report.
 */
#include "SipCheck.h"

#include <algorithm>

namespace {

// Has no full stop, since callers either end the sentence with one or go on with a further hint
// after a semicolon.
const std::string TurnOffAlg =
    "turn off the option named \"SIP ALG\", \"SIP helper\" or \"SIP passthrough\" on your "
    "router; if it is off, or the router is not yours, ask your provider, as the rewriting then "
    "happens past your own router";

std::string transportName(SipTransport transport) {
    return transport == SipTransport::Udp ? "UDP" : "TCP";
}

std::string pathName(const SipPath& path) {
    return transportName(path.transport) + " from port " + std::to_string(path.localPort) +
           " to the server's port " + std::to_string(path.echoPort);
}

std::string requestName(SipRequestKind kind) {
    switch (kind) {
    case SipRequestKind::Register:
        return "registration";
    case SipRequestKind::Invite:
        return "call";
    case SipRequestKind::Large:
        break;
    }
    return "large call";
}

std::string quoted(const std::string& line) {
    return "\"" + line + "\"";
}

std::string changeLine(const SipLineChange& change) {
    switch (change.kind) {
    case SipLineChange::Kind::Changed:
        return "  changed: " + quoted(change.sent) + " became " + quoted(change.arrived);
    case SipLineChange::Kind::Added:
        return "  added: " + quoted(change.arrived);
    case SipLineChange::Kind::Removed:
        break;
    }
    return "  removed: " + quoted(change.sent);
}

// The same test as in verdictOf; the two have to agree, or the verdict could be Rewritten with no
// line that says where.
bool rewritten(const SipExchange& exchange) {
    return exchange.outcome == SipExchange::Outcome::Echoed &&
           (!exchange.changes.empty() || exchange.contentLengthMismatch);
}

// NotSent is left out: the path's own problem accounts for it.
bool lostOrBad(const SipExchange& exchange) {
    return exchange.outcome == SipExchange::Outcome::Lost ||
           exchange.outcome == SipExchange::Outcome::BadAnswer;
}

// Arrived means echoed, even if rewritten: the question is whether this transport gets through at
// all.
bool allArrived(const SipPath& path) {
    return path.problem.empty() &&
           std::all_of(path.exchanges.begin(), path.exchanges.end(), [](const SipExchange& e) {
               return e.outcome == SipExchange::Outcome::Echoed;
           });
}

// The same local port's path over the other transport.
const SipPath* twinOf(const SipCheckReport& report, const SipPath& path) {
    // Relies on both transports having run from the same port number. The pointer leads into the
    // report and is good only while its paths stay unchanged.
    for (const auto& other : report.paths)
        if (other.localPort == path.localPort && other.transport != path.transport)
            return &other;
    return nullptr;
}

void rewriteLines(const SipPath& path, std::vector<std::string>& lines) {
    // One rewritten request tells it; the first one's lines show how.
    const auto first = std::find_if(path.exchanges.begin(), path.exchanges.end(), rewritten);
    if (first == path.exchanges.end())
        return;
    lines.push_back("SIP check over " + pathName(path) + ": the " + requestName(first->kind) +
                    " arrived rewritten, so something on the way (a SIP ALG) changes SIP "
                    "messages: " +
                    TurnOffAlg + ".");
    for (const auto& change : first->changes)
        lines.push_back(changeLine(change));
    // The length goes stale only where the body was rewritten: the call, not the registration.
    if (std::any_of(path.exchanges.begin(), path.exchanges.end(),
                    [](const SipExchange& e) { return rewritten(e) && e.contentLengthMismatch; }))
        lines.push_back("  and the Content-Length no longer matches the body, so the other side "
                        "reads the message wrong or drops it.");
}

void lossLines(const SipCheckReport& report, const SipPath& path, std::vector<std::string>& lines) {
    const bool anyLost = std::any_of(path.exchanges.begin(), path.exchanges.end(), lostOrBad);
    if (!anyLost)
        return;
    // This is the large request, as SipRequestKinds puts it last. The early return above ensures
    // that there is at least one exchange, which back() needs.
    const auto& large = path.exchanges.back();
    // Size is blamed only if the large request failed and no smaller one did. With the
    // registration echoed but both calls lost, this is false and the next cases are tried.
    const bool onlyLarge =
        lostOrBad(large) && std::all_of(path.exchanges.begin(), path.exchanges.end() - 1,
                                        [](const SipExchange& e) { return !lostOrBad(e); });
    const SipPath* twin = twinOf(report, path);
    std::string line = "SIP check over " + pathName(path) + ": ";
    // Goes from the most telling pattern to the least: size first, then UDP against a TCP twin
    // that got through, and last a general hint. A TCP path with losses can reach only the first
    // or the last.
    if (onlyLarge) {
        line += "the large message (" + std::to_string(large.size) +
                " bytes) was lost, the smaller ones arrived, so something on the way drops SIP "
                "messages over about " +
                std::to_string(LargeSipRequestSize) + " bytes: " + TurnOffAlg +
                "; or set the phone to use TCP.";
    } else if (path.transport == SipTransport::Udp && twin && allArrived(*twin)) {
        line += "messages were lost over UDP, while over TCP they arrived, so something on the "
                "way drops SIP over UDP: " +
                TurnOffAlg + "; or set the phone to use TCP.";
    } else {
        const auto& firstLost =
            *std::find_if(path.exchanges.begin(), path.exchanges.end(), lostOrBad);
        line += "the " + requestName(firstLost.kind) + " got no echo (" + firstLost.problem +
                "): a firewall on the way may block this port; check the router's and this "
                "computer's firewall, then try again.";
    }
    lines.push_back(line);
}

std::vector<std::string> couldNotRunLines(const SipCheckReport& report) {
    switch (report.outcome) {
    case SipCheckReport::Outcome::Unreachable:
        return {"SIP check could not run: the test server " + report.server +
                " could not be reached (" + report.detail +
                "); check the server's name and this computer's connection, then try again."};
    case SipCheckReport::Outcome::TooOld:
        return {"SIP check could not run: this server does not offer that check; use a newer "
                "test server."};
    // Reached both when the token was refused and when the echo refused a request later on; in the
    // second case the findings of the paths are not told.
    case SipCheckReport::Outcome::Refused:
        return {"SIP check could not run: the test server refused it for now" +
                (report.retryAfter
                     ? "; try again in " + std::to_string(report.retryAfter->count()) + " seconds."
                     : std::string("; try again later."))};
    case SipCheckReport::Outcome::Cancelled:
        return {"SIP check stopped before it was done."};
    case SipCheckReport::Outcome::Ran:
        break;
    }
    return {};
}

} // namespace

std::vector<std::string> sipCheckLines(const SipCheckReport& report) {
    if (report.outcome != SipCheckReport::Outcome::Ran)
        return couldNotRunLines(report);
    std::vector<std::string> lines;
    for (const auto& path : report.paths) {
        // A problem does not end the report on this path: over TCP each request has its own
        // connection, so earlier ones may have been echoed before one failed to connect.
        if (!path.problem.empty())
            lines.push_back("SIP check over " + pathName(path) + " could not run: " + path.problem +
                            "; stop what uses the port, or check another one.");
        rewriteLines(path, lines);
        lossLines(report, path, lines);
    }
    switch (verdictOf(report)) {
    case SipCheckVerdict::Clean:
        lines.push_back("SIP check: nothing rewrote the SIP messages, over UDP and TCP, from "
                        "both ports; no SIP ALG is in the way, so if calls still fail, look "
                        "at the phone's own settings.");
        break;
    case SipCheckVerdict::Lossy:
        lines.push_back("SIP check: nothing rewrote the SIP messages that arrived.");
        break;
    // Rewritten needs no closing line, as rewriteLines has already told it along with the advice,
    // and where no path could send, the problem of each has been told above.
    case SipCheckVerdict::Rewritten:
    case SipCheckVerdict::CouldNotRun:
        break;
    }
    return lines;
}
