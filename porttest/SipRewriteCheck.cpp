#include "SipRewriteCheck.h"

#include "OutgoingRoute.h"
#include "SipCheck.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// How long a new run waits at most for a check it stopped to let the ports go; the check
// notices its cancel flag within a fraction of that.
constexpr auto PortReleaseWait = std::chrono::seconds(1);

QString headline(std::uint16_t port, bool askedFor) {
    return askedFor
               ? QStringLiteral("Checking whether SIP from port %1 is rewritten on the way to "
                                "the test server...")
                     .arg(port)
               : QStringLiteral("After this run the tool checked whether SIP from port %1 is "
                                "rewritten on the way to the test server (right-click this log "
                                "to check again):")
                     .arg(port);
}

// On its own the check tells what it found, but not that it could not run: the user did not
// ask for it, and a server without the echo would say so after every run.
bool worthTelling(const SipCheckReport& report) {
    return verdictOf(report) != SipCheckVerdict::CouldNotRun;
}

} // namespace

SipRewriteCheck::SipRewriteCheck(Log log)
    : log_(std::move(log)) {}

void SipRewriteCheck::stop() {
    ++run_;
    // Until the next run ends, nothing can be checked.
    serverAddress_.clear();
    if (call_)
        *call_->cancel = true;
}

void SipRewriteCheck::forget() {
    stop();
    if (!call_)
        return;
    const auto deadline = std::chrono::steady_clock::now() + PortReleaseWait;
    while (!*call_->done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    call_.reset();
    going_ = false;
}

void SipRewriteCheck::afterRun(const std::vector<std::uint16_t>& testedPorts,
                               const std::string& serverAddress, std::uint16_t controlPort) {
    serverAddress_ = serverAddress;
    controlPort_ = controlPort;
    testedPorts_ = testedPorts;
    if (serverAddress.empty() || std::ranges::find(testedPorts, SipPort) == testedPorts.end())
        return;
    if (outgoingRouteToward(serverAddress).direct)
        return;
    begin(SipPort, false);
}

bool SipRewriteCheck::canStart() const {
    return !serverAddress_.empty() && !testedPorts_.empty() && !running();
}

std::uint16_t SipRewriteCheck::portToCheck() const {
    if (testedPorts_.empty() || std::ranges::find(testedPorts_, SipPort) != testedPorts_.end())
        return SipPort;
    return testedPorts_.front();
}

void SipRewriteCheck::start() {
    if (!canStart())
        return;
    log_(headline(portToCheck(), true));
    begin(portToCheck(), true);
}

// A thread that cannot be started leaves the check unmade; the run stands alone.
void SipRewriteCheck::begin(std::uint16_t port, bool askedFor) {
    SipCheckSettings settings;
    settings.serverHost = serverAddress_;
    settings.controlPort = controlPort_;
    settings.portUnderTest = port;
    auto call = std::make_unique<Call>();
    call->cancel = std::make_shared<std::atomic<bool>>(false);
    call->done = std::make_shared<std::atomic<bool>>(false);
    auto report = std::make_shared<SipCheckReport>();
    try {
        call->thread = std::make_unique<BackgroundCall>(
            [settings, report, cancel = call->cancel,
             done = call->done](const std::stop_token& stop) {
                const std::stop_callback onStop(stop, [cancel] { *cancel = true; });
                // Out of memory in the check: it ends as if stopped, and tells nothing.
                try {
                    *report = runSipCheck(settings, *cancel);
                } catch (const std::exception&) {
                    report->outcome = SipCheckReport::Outcome::Cancelled;
                }
                *done = true;
            },
            [this, run = run_, port, askedFor, report] { finished(run, port, askedFor, *report); });
    } catch (const std::system_error&) {
        return;
    }
    call_ = std::move(call);
    going_ = true;
}

void SipRewriteCheck::finished(std::uint64_t run, std::uint16_t port, bool askedFor,
                               const SipCheckReport& report) {
    going_ = false;
    if (run != run_ || report.outcome == SipCheckReport::Outcome::Cancelled)
        return;
    if (!askedFor && !worthTelling(report))
        return;
    if (!askedFor)
        log_(headline(port, false));
    for (const std::string& line : sipCheckLines(report))
        log_(QString::fromStdString(line));
}
