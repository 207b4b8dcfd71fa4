/*
 * Tests the window's ports over IPv6 and joins the outcome with that of the window's own run.
 * prepare finds the routes, then start launches run_. The two runs may end in either order:
 * finished stores result_, windowRunEnded stores failedOverIpv4_, and both call tellWhenBothEnded,
 * which logs once both are there. When the computer has IPv6 only, pings are passed on to the
 * window and its verdicts may replace those of run_.
 */
#include "Ipv6Check.h"

#include "Ipv6Told.h"
#include "RefusalMessage.h"

#include <QStringList>

#include <algorithm>

Ipv6Check::Ipv6Check(Log log, Hooks hooks)
    : log_(std::move(log))
    , hooks_(std::move(hooks))
    , run_({.passed =
                [this](std::uint16_t port) {
                    if (alone_)
                        hooks_.passedAlone(port);
                },
            .finished = [this](const RunResult& result) { finished(result); }}) {}

// The range is checked before the cast, which would turn 65537 into port 1. An invalid port is not
// looked up and leaves empty routes, so alone_ is false.
bool Ipv6Check::prepare(const QString& host, std::int32_t port) {
    forget();
    routes_ = port >= 1 && port <= 65535
                  ? findServerRoutes(host.toStdString(), static_cast<std::uint16_t>(port))
                  : ServerRoutes{};
    alone_ = !routes_.ipv4 && routes_.ipv6 && !routes_.onThisComputer;
    return alone_;
}

// Relies on the routes from the last prepare. When it returns early running_ stays false, and
// tellWhenBothEnded then has nothing to tell.
void Ipv6Check::start(const std::vector<std::uint16_t>& ports, std::chrono::milliseconds timeout) {
    if (routes_.noIpv6) {
        log_(QString::fromStdString(*routes_.noIpv6));
        return;
    }
    if (!routes_.ipv6 || routes_.onThisComputer || ports.empty())
        return;
    // Set before run_.start, which calls finished before it returns when the run's thread cannot
    // be made.
    running_ = true;
    ports_ = ports;
    run_.start(*routes_.ipv6, ports, timeout);
}

void Ipv6Check::windowRunEnded(const std::vector<std::uint16_t>& failed) {
    failedOverIpv4_ = failed;
    if (alone_ && running_ && !result_)
        takeWindowVerdicts(failed);
    tellWhenBothEnded();
}

// The window's run is this one: its verdicts are what the slots show, and a ping later than its
// timeout counts no more than one over IPv4 would.
void Ipv6Check::takeWindowVerdicts(const std::vector<std::uint16_t>& failed) {
    // Stopped first, so that no result of run_ can arrive later and replace the verdicts built
    // here.
    run_.stop();
    RunResult result;
    for (const std::uint16_t port : ports_) {
        // Any port not listed as failed has passed: with ports 5000 and 5001 and only 5001 in
        // `failed`, the verdicts are Passed and Failed.
        const bool passed = std::ranges::find(failed, port) == failed.end();
        result.ports.push_back({.port = port,
                                .verdict = passed ? PortVerdict::Passed : PortVerdict::Failed,
                                .time = {},
                                .reason = {}});
    }
    result_ = std::move(result);
}

// Ends the run before clearing, so that nothing it found is stored afterwards. routes_ and alone_
// keep their values until the next prepare.
void Ipv6Check::forget() {
    run_.stop();
    running_ = false;
    result_.reset();
    failedOverIpv4_.reset();
}

void Ipv6Check::finished(const RunResult& result) {
    result_ = result;
    tellWhenBothEnded();
}

// Which port only IPv6 reaches is known once both runs have ended.
void Ipv6Check::tellWhenBothEnded() {
    // running_ is false when no run was started and after the findings were told, so a second call
    // logs nothing.
    if (!running_ || !result_ || !failedOverIpv4_)
        return;
    running_ = false;
    if (result_->unreachable) {
        const auto& server = routes_.ipv6->server;
        log_(QStringLiteral("IPv6 was not tested: could not connect to the test server at [%1]:%2: "
                            "%3.")
                 .arg(QString::fromStdString(server.address().to_string()))
                 .arg(server.port())
                 .arg(QString::fromStdString(*result_->unreachable)));
        return;
    }
    if (result_->refusal) {
        log_(QStringLiteral("Over IPv6: ") +
             QString::fromStdString(describeRefusal(*result_->refusal)));
        return;
    }
    // With IPv6 only, failedOverIpv4_ holds the failures of the IPv6 run itself, so none of them
    // is passed on as an IPv4 failure.
    std::vector<PortResult> overIpv4;
    if (!alone_)
        for (const std::uint16_t port : *failedOverIpv4_)
            overIpv4.push_back(
                {.port = port, .verdict = PortVerdict::Failed, .time = {}, .reason = {}});
    tellFindings(overIpv4);
}

// A port reachable through a pinhole this tool opened is told with the pinhole's end; the ports
// that failed go to the router's IPv6 firewall as questions.
void Ipv6Check::tellFindings(const std::vector<PortResult>& overIpv4) {
    std::vector<std::uint16_t> failed;
    for (const PortResult& port : result_->ports) {
        QStringList told;
        // Asked for one port at a time, so that the lines can be matched to the port and its
        // pinhole.
        for (const std::string& line : ipv6Findings(overIpv4, {port}))
            told << QString::fromStdString(line);
        const auto leaseEnd = hooks_.leaseEnd(port.port);
        if (port.verdict == PortVerdict::Passed && leaseEnd)
            told.front() += QStringLiteral(", through the pinhole open until %1.").arg(*leaseEnd);
        for (const QString& line : told)
            log_(line);
        if (port.verdict == PortVerdict::Failed)
            failed.push_back(port.port);
    }
    // Called after the loop, so every finding is in the log before the router is asked.
    if (!failed.empty())
        hooks_.failed(std::move(failed), routes_.ipv6->source.to_string());
}
