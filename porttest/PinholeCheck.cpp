/*
 * Asks the router's IPv6 firewall about failed ports and opens pinholes on request. ask starts a
 * background question whose result answered stores and logs; with that answer canOpen can offer a
 * port, open starts the next question, and opened records the outcome. leaseEnd then tells until
 * when a port's pinhole lasts.
 */
#include "PinholeCheck.h"

#include "CurrentRegionalSettings.h"
#include "LocalClock.h"
#include "PinholeDiagnosis.h"
#include "RouterCheck.h"
#include "Timestamp.h"

#include <algorithm>
#include <memory>

PinholeCheck::PinholeCheck(Log log)
    : log_(std::move(log)) {}

PinholeCheck::~PinholeCheck() {
    forget();
}

// leaseEnds_ is kept on purpose: a pinhole opened earlier is still told by leaseEnd after a new
// run begins.
void PinholeCheck::forget() {
    questions_.forget();
    failedPorts_.clear();
    answer_.reset();
    refused_ = false;
}

void PinholeCheck::ask(std::vector<std::uint16_t> failedOverIpv6,
                       const std::string& globalAddress) {
    failedPorts_ = std::move(failedOverIpv6);
    // Shared by both callbacks: the first fills it in the background, the second reads it once the
    // question has ended.
    auto answer = std::make_shared<FirewallAnswer>();
    questions_.start(
        [answer, globalAddress](const std::stop_token& stop) {
            *answer = askIpv6Firewall(globalAddress, stop);
        },
        [this, answer] { answered(*answer); });
}

// One refusal rules out every port, not just the one asked for, until forget clears it.
bool PinholeCheck::canOpen(std::uint16_t port) const {
    return answer_ && !refused_ && pinholeCanHelp(*answer_) &&
           std::ranges::find(failedPorts_, port) != failedPorts_.end();
}

void PinholeCheck::open(std::uint16_t port) {
    // Checked again because the state may have changed since the menu entry was made.
    if (!canOpen(port))
        return;
    auto outcome = std::make_shared<PinholeOutcome>();
    questions_.start(
        [outcome, answer = *answer_, port](const std::stop_token& stop) {
            *outcome = openPinhole(answer, port, RouterCheck::LeaseSeconds, stop);
        },
        [this, outcome] { opened(*outcome); });
}

std::optional<QString> PinholeCheck::leaseEnd(std::uint16_t port) const {
    const auto found = leaseEnds_.find(port);
    // A lease that ends exactly now counts as ended. Ended entries stay in the map until the same
    // port is opened again.
    if (found == leaseEnds_.end() || found->second <= CurrentLocalTime())
        return std::nullopt;
    return FormatTimestamp(found->second, CurrentRegionalSettings());
}

bool PinholeCheck::busy() const {
    return questions_.busy();
}

bool PinholeCheck::anyQuestionOpen() const {
    return questions_.anyQuestionOpen();
}

void PinholeCheck::answered(const FirewallAnswer& answer) {
    answer_ = answer;
    for (const QString& line : describeFirewallAnswer(answer))
        log_(line);
}

void PinholeCheck::opened(const PinholeOutcome& outcome) {
    // After forget there is no answer to describe the outcome with, so it is dropped.
    if (!answer_)
        return;
    // Counted from the moment the outcome arrives: 3600 seconds told at 14:00:00 end at 15:00:00.
    const QDateTime end = CurrentLocalTime().addSecs(outcome.leaseSeconds);
    if (outcome.kind == PinholeOutcome::Kind::Opened)
        leaseEnds_[outcome.port] = end;
    // Only a router that did not answer, or had no room, may say yes to the next request.
    refused_ = outcome.kind != PinholeOutcome::Kind::Opened &&
               outcome.kind != PinholeOutcome::Kind::NoAnswer &&
               outcome.kind != PinholeOutcome::Kind::NoResources;
    log_(describePinhole(outcome, *answer_, FormatTimestamp(end, CurrentRegionalSettings())));
}
