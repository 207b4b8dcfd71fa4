/*
 * Sends the three requests of one path and records for each what the echo saw. Both transports
 * start from a list of exchanges marked NotSent and fill them in turn, numbering the requests from
 * 1; over UDP that number ties an answer to its request. An answer with a record is compared with
 * the text sent, one without becomes BadAnswer, and silence becomes Lost. Cancelling leaves the
 * remaining exchanges as they were, and the caller has to look at the flag to learn of it.
 */
#include "SipPaths.h"

#include "EchoAnswer.h"
#include "LineComparison.h"
#include "SipFraming.h"
#include "SipRequests.h"
#include "SipWire.h"

#include <sys/socket.h>

namespace {

// With the default answer timeout of 3 s a request goes out at 0, 0.5 and 1.5 s; the third wait
// would last 2 s but is cut off at 3 s.
constexpr std::chrono::milliseconds TimerT1{500};

std::string requestFor(const SipPathPlan& plan, SipRequestKind kind, unsigned sequence) {
    SipRequestFields fields;
    fields.kind = kind;
    fields.transport = plan.transport;
    fields.localAddress = plan.localAddress;
    fields.localPort = plan.localPort;
    fields.token = plan.token;
    fields.sequence = sequence;
    fields.unique = plan.unique + "-" + std::to_string(sequence);
    return sipRequest(fields);
}

// Fills the exchange from the echo's records of what arrived.
void compare(SipExchange& exchange, const std::string& sent, const EchoRecord& first,
             const std::string& arrived) {
    exchange.outcome = SipExchange::Outcome::Echoed;
    exchange.changes = changedLines(sent, arrived);
    exchange.contentLengthMismatch = contentLengthMismatch(arrived);
    exchange.seenFrom = first.address + ":" + std::to_string(first.port);
}

void lost(SipExchange& exchange, std::string problem) {
    exchange.outcome = SipExchange::Outcome::Lost;
    exchange.problem = std::move(problem);
}

void badAnswer(SipExchange& exchange, const EchoAnswer& answer) {
    exchange.outcome = SipExchange::Outcome::BadAnswer;
    exchange.problem = answer.problem;
    exchange.refusedFor = answer.refusedFor;
}

SipPath pathFor(const SipPathPlan& plan) {
    SipPath path;
    path.transport = plan.transport;
    path.localPort = plan.localPort;
    path.echoPort = ntohs(plan.echo.sin_port);
    // All requests are listed from the start, so a path that ends early still shows them and
    // lossLines finds the large one at the end. The values are positional and must follow the
    // field order of SipExchange.
    for (const auto kind : SipRequestKinds)
        path.exchanges.push_back({kind, 0, SipExchange::Outcome::NotSent, {}, false, {}, {}, {}});
    return path;
}

// False when the check was cancelled.
bool exchangeOverUdp(CheckSocket& socket, const SipPathPlan& plan, const SipCheckSettings& settings,
                     const std::atomic<bool>& cancel, SipExchange& exchange, unsigned sequence) {
    // Built once and repeated unchanged, so it does not matter which copy the echo answers.
    const std::string request = requestFor(plan, exchange.kind, sequence);
    exchange.size = request.size();
    const auto giveUp = CheckClock::now() + settings.answerTimeout;
    auto interval = TimerT1;
    while (CheckClock::now() < giveUp) {
        std::string failure;
        if (!socket.sendTo(request, plan.echo, failure)) {
            lost(exchange, failure);
            return true;
        }
        const CheckWait wait{std::min(giveUp, CheckClock::now() + interval), cancel};
        // Answers to earlier requests are skipped within the same wait, so they neither bring
        // forward nor put off the next sending.
        for (;;) {
            std::string datagram;
            bool ended = false;
            const auto end = socket.receive(datagram, wait, ended);
            if (end == WaitEnd::Cancelled)
                return false;
            if (end != WaitEnd::Ready)
                break;
            const auto answer = readEchoAnswer(datagram);
            // An answer to an earlier request, sent again, may come late.
            if (answer.sequence != sequence)
                continue;
            if (!answer.record) {
                badAnswer(exchange, answer);
                return true;
            }
            compare(exchange, request, *answer.record, answer.record->arrived);
            return true;
        }
        interval *= 2;
    }
    lost(exchange, "no answer over UDP");
    return true;
}

enum class TcpStep { Done, Cancelled, NoConnection };

// Reads answers until the echo closes the connection or the time is up.
std::string readAnswers(CheckSocket& socket, const CheckWait& wait, bool& cancelled) {
    std::string received;
    for (;;) {
        bool ended = false;
        const auto end = socket.receive(received, wait, ended);
        cancelled = end == WaitEnd::Cancelled;
        // The size limit keeps an endless answer from filling memory; it is tested after a read,
        // so the text may end somewhat above it.
        if (end != WaitEnd::Ready || ended || received.size() > 4 * MaxSipMessageSize)
            return received;
    }
}

TcpStep exchangeOverTcp(const SipPathPlan& plan, const SipCheckSettings& settings,
                        const std::atomic<bool>& cancel, SipExchange& exchange, unsigned sequence,
                        std::string& problem) {
    // Failures up to the connection go to the path's problem and leave the exchange NotSent; later
    // ones belong to the exchange alone, and the path carries on.
    CheckSocket socket(SOCK_STREAM, plan.localPort, problem);
    if (!socket.open())
        return TcpStep::NoConnection;
    const auto connected =
        socket.connect(plan.echo, {CheckClock::now() + settings.connectTimeout, cancel}, problem);
    if (connected == WaitEnd::Cancelled)
        return TcpStep::Cancelled;
    if (connected != WaitEnd::Ready)
        return TcpStep::NoConnection;
    const std::string request = requestFor(plan, exchange.kind, sequence);
    exchange.size = request.size();
    std::string failure;
    if (!socket.send(request, failure)) {
        lost(exchange, failure);
        socket.abort();
        return TcpStep::Done;
    }
    socket.shutdownSending();
    bool cancelled = false;
    std::string received =
        readAnswers(socket, {CheckClock::now() + settings.answerTimeout, cancel}, cancelled);
    // The next request binds the same local port, so this connection is given up before the answer
    // is even looked at.
    socket.abort();
    if (cancelled)
        return TcpStep::Cancelled;
    // One echo, or more when what arrived was framed otherwise than it was sent.
    std::string arrived;
    std::optional<EchoRecord> first;
    std::string_view rest = received;
    // If 900 bytes come back as records of 880 and 20, joining them gives the 900 again, so the
    // split itself does not show up as a change. One answer without a record makes the whole
    // exchange BadAnswer, whatever came before it.
    while (!rest.empty()) {
        const auto frame = frameSipMessage(rest, 4 * MaxSipMessageSize);
        if (frame.kind != SipFrame::Kind::Complete)
            break;
        const auto answer = readEchoAnswer(rest.substr(0, frame.size));
        rest.remove_prefix(frame.size);
        if (!answer.record) {
            badAnswer(exchange, answer);
            return TcpStep::Done;
        }
        arrived += answer.record->arrived;
        if (!first)
            first = answer.record;
    }
    // Records read before an incomplete frame still count; only without any is the request lost.
    if (first)
        compare(exchange, request, *first, arrived);
    else
        lost(exchange, received.empty() ? "no answer over TCP" : "an answer cut short");
    return TcpStep::Done;
}

} // namespace

SipPath runUdpPath(const SipPathPlan& plan, const SipCheckSettings& settings,
                   const std::atomic<bool>& cancel) {
    SipPath path = pathFor(plan);
    // One socket serves all the requests, which is why a late answer to an earlier one can turn
    // up. If it does not open, the exchanges all stay NotSent.
    CheckSocket socket(SOCK_DGRAM, plan.localPort, path.problem);
    if (!socket.open())
        return path;
    unsigned sequence = 1;
    for (auto& exchange : path.exchanges)
        if (!exchangeOverUdp(socket, plan, settings, cancel, exchange, sequence++))
            break;
    return path;
}

SipPath runTcpPath(const SipPathPlan& plan, const SipCheckSettings& settings,
                   const std::atomic<bool>& cancel) {
    SipPath path = pathFor(plan);
    unsigned sequence = 1;
    for (auto& exchange : path.exchanges) {
        std::string problem;
        const auto step = exchangeOverTcp(plan, settings, cancel, exchange, sequence++, problem);
        if (step == TcpStep::Cancelled)
            break;
        if (step == TcpStep::NoConnection) {
            path.problem = problem;
            break;
        }
    }
    return path;
}
