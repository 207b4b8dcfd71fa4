/*
 * Keeps what the router said about the current run and turns it into log lines. A call to ask
 * stores the failed ports and queues the question; answered keeps and logs the reply, and from
 * then on canForward may let forward queue a request, whose result reaches forwarded. Work on the
 * other thread touches only what it captured; the members are left to the GUI thread.
 */
#include "RouterCheck.h"

#include "CurrentRegionalSettings.h"
#include "LocalClock.h"
#include "RouterDiagnosis.h"
#include "RouterQuestions.h"
#include "Timestamp.h"

#include <algorithm>

RouterCheck::RouterCheck(Log log)
    : log_(std::move(log)) {}

RouterCheck::~RouterCheck() {
    forget();
}

void RouterCheck::forget() {
    questions_.forget();
    failedPorts_.clear();
    answer_.reset();
    forwardRefused_ = false;
}

void RouterCheck::ask(std::vector<std::uint16_t> failedPorts, const std::string& peer,
                      const QString& serverSaw) {
    // Copied before the lambda below moves the parameter away; answered and canForward need the
    // ports later.
    failedPorts_ = failedPorts;
    serverSaw_ = serverSaw;
    // Both lambdas share this object: the work fills it and the callback reads it once the work
    // has ended, so it needs no lock.
    auto answer = std::make_shared<RouterAnswer>();
    questions_.start(
        [answer, failedPorts = std::move(failedPorts), peer](const std::stop_token& stop) {
            *answer = askRouter(peer, failedPorts, stop);
        },
        [this, answer] { answered(*answer); });
}

bool RouterCheck::canForward(std::uint16_t port) const {
    return answer_ && !forwardRefused_ && forwardCanHelp(*answer_, serverSaw_, port) &&
           std::ranges::find(failedPorts_, port) != failedPorts_.end();
}

void RouterCheck::forward(std::uint16_t port) {
    if (!canForward(port))
        return;
    auto outcome = std::make_shared<ForwardOutcome>();
    // The work gets its own copy of the answer, since forget may reset answer_ while it runs.
    questions_.start(
        [outcome, answer = *answer_, port](const std::stop_token& stop) {
            *outcome = forwardToThisComputer(answer, port, LeaseSeconds, Description, stop);
        },
        [this, port, outcome] { forwarded(port, *outcome); });
}

std::optional<std::string> RouterCheck::routerAddress() const {
    if (!answer_ || answer_->externalAddress.empty())
        return std::nullopt;
    return answer_->externalAddress;
}

bool RouterCheck::busy() const {
    return questions_.busy();
}

bool RouterCheck::anyQuestionOpen() const {
    return questions_.anyQuestionOpen();
}

void RouterCheck::answered(const RouterAnswer& answer) {
    answer_ = answer;
    for (const QString& line : describeRouterAnswer(answer, failedPorts_, serverSaw_))
        log_(line);
}

void RouterCheck::forwarded(std::uint16_t port, const ForwardOutcome& outcome) {
    if (!answer_)
        return;
    // Counted from the moment the outcome is handled: 7200 granted seconds give a time two hours
    // from now.
    const QDateTime end = CurrentLocalTime().addSecs(outcome.leaseSeconds);
    const auto told = answer_->forwards.find(port);
    const std::optional<PortForward> elsewhere =
        told == answer_->forwards.end() ? std::nullopt : told->second;
    // A refusal without a named reason will not change on the next request.
    if (outcome.kind == ForwardOutcome::Kind::Failed)
        forwardRefused_ = true;
    log_(describeForward(outcome, port, QString::fromStdString(answer_->localAddress),
                         FormatTimestamp(end, CurrentRegionalSettings()), elsewhere,
                         QString::fromStdString(answer_->externalAddress)));
}
