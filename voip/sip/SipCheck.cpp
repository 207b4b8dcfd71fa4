/*
 * Runs the whole check in sequence and boils its report down to one verdict. The server's name is
 * resolved once, a token is asked for at the control port, and then four paths run one after
 * another: UDP and TCP from the port under test, then both from the other port. Each step needs
 * what the one before it gave, so a failure or a cancel returns at once with the report as filled
 * so far. The verdict is worked out from the report alone.
 */
#include "SipCheck.h"

#include "SipPaths.h"
#include "TokenQuestion.h"

#include <sys/socket.h>

#include <random>

namespace {

std::string uniqueText() {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
}

SipCheckReport couldNotRun(SipCheckReport report, SipCheckReport::Outcome outcome,
                           std::string detail = {}) {
    report.outcome = outcome;
    report.detail = std::move(detail);
    return report;
}

// Called for answers that brought no token; Token is listed to keep the switch complete and would
// come out as Unreachable.
SipCheckReport::Outcome outcomeOf(TokenAnswer::Kind kind) {
    switch (kind) {
    case TokenAnswer::Kind::TooOld:
        return SipCheckReport::Outcome::TooOld;
    case TokenAnswer::Kind::Refused:
        return SipCheckReport::Outcome::Refused;
    case TokenAnswer::Kind::Cancelled:
        return SipCheckReport::Outcome::Cancelled;
    case TokenAnswer::Kind::Unreachable:
    case TokenAnswer::Kind::Token:
        break;
    }
    return SipCheckReport::Outcome::Unreachable;
}

// The other local port, when the system is to pick it: one free for TCP and for UDP, so both
// transports leave from the same port.
std::uint16_t otherPort(const SipCheckSettings& settings) {
    constexpr int Attempts = 20;
    if (settings.otherLocalPort != 0)
        return settings.otherLocalPort;
    std::string ignored;
    // The system picks a free TCP port, then UDP tries the same number while TCP still holds it.
    // If that number is taken for UDP, the next round starts with a new pick.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const CheckSocket tcp(SOCK_STREAM, 0, ignored);
        if (!tcp.open())
            break;
        const CheckSocket udp(SOCK_DGRAM, tcp.localPort(), ignored);
        if (udp.open())
            return udp.localPort();
    }
    return 0;
}

// Requests the echo refused for this source's rate tell nothing of the way: the check as a
// whole was refused, and says when to try again.
SipCheckReport withRefusalTold(SipCheckReport report) {
    // One refusal outweighs the other findings: even if three paths were echoed unchanged,
    // verdictOf then answers CouldNotRun. The first refusal in path order gives the waiting time.
    for (const auto& path : report.paths)
        for (const auto& exchange : path.exchanges)
            if (exchange.refusedFor) {
                report.outcome = SipCheckReport::Outcome::Refused;
                report.retryAfter = exchange.refusedFor;
                return report;
            }
    return report;
}

} // namespace

SipCheckReport runSipCheck(const SipCheckSettings& settings, const std::atomic<bool>& cancel) {
    SipCheckReport report;
    report.server = settings.serverHost;
    std::string failure;
    const auto control = resolveIpv4(settings.serverHost, settings.controlPort, failure);
    if (!control)
        return couldNotRun(report, SipCheckReport::Outcome::Unreachable, failure);
    const auto token =
        askForToken(*control, settings.connectTimeout, settings.answerTimeout, cancel);
    if (token.kind != TokenAnswer::Kind::Token) {
        report = couldNotRun(report, outcomeOf(token.kind), token.detail);
        if (token.kind == TokenAnswer::Kind::Refused)
            report.retryAfter = token.refusal.retryAfter;
        return report;
    }
    const auto local = localAddressTowards(*control);
    report.localAddress = local ? addressText(*local) : "0.0.0.0";
    const std::string unique = uniqueText();
    // otherPort runs once for both transports, because twinOf pairs UDP and TCP paths by equal
    // local port.
    const std::pair<std::uint16_t, std::uint16_t> ports[] = {
        {settings.portUnderTest, settings.echoPort}, {otherPort(settings), settings.otherEchoPort}};
    for (const auto& [localPort, echoPort] : ports) {
        for (const auto transport : {SipTransport::Udp, SipTransport::Tcp}) {
            // A branch and Call-ID unique across the paths too: a helper that keeps SIP state
            // would take a request on another path that had the same for a copy of it.
            SipPathPlan plan{transport,   localPort,
                             *control,    report.localAddress,
                             token.token, unique + "-" + std::to_string(report.paths.size() + 1)};
            plan.echo.sin_port = htons(echoPort);
            report.paths.push_back(transport == SipTransport::Udp
                                       ? runUdpPath(plan, settings, cancel)
                                       : runTcpPath(plan, settings, cancel));
            // A cancelled path returns like any other, with requests left as NotSent, so the flag
            // itself has to be read here. The path is already in the report by then.
            if (cancel.load())
                return couldNotRun(report, SipCheckReport::Outcome::Cancelled);
        }
    }
    report.outcome = SipCheckReport::Outcome::Ran;
    return withRefusalTold(std::move(report));
}

SipCheckVerdict verdictOf(const SipCheckReport& report) {
    if (report.outcome != SipCheckReport::Outcome::Ran)
        return SipCheckVerdict::CouldNotRun;
    bool rewritten = false;
    bool lossy = false;
    bool anySent = false;
    for (const auto& path : report.paths) {
        for (const auto& exchange : path.exchanges) {
            switch (exchange.outcome) {
            case SipExchange::Outcome::Echoed:
                anySent = true;
                rewritten =
                    rewritten || !exchange.changes.empty() || exchange.contentLengthMismatch;
                break;
            case SipExchange::Outcome::Lost:
            case SipExchange::Outcome::BadAnswer:
                anySent = true;
                lossy = true;
                break;
            // Without a problem on the path, NotSent adds nothing; with one, such as a busy port,
            // it counts as loss. If one path of four is blocked this way and the others echo
            // unchanged, the verdict is Lossy.
            case SipExchange::Outcome::NotSent:
                lossy = lossy || !path.problem.empty();
                break;
            }
        }
    }
    // Has to come before the other tests: when all paths were blocked, lossy is true as well, yet
    // nothing was learnt.
    if (!anySent)
        return SipCheckVerdict::CouldNotRun;
    if (rewritten)
        return SipCheckVerdict::Rewritten;
    return lossy ? SipCheckVerdict::Lossy : SipCheckVerdict::Clean;
}
