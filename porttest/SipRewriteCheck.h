#pragma once

#include "BackgroundCall.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SipCheckReport;

// Whether something on the way to the test server rewrites SIP (a router's "SIP ALG"): after a
// run that tested the SIP port through a router, on its own, and whenever the user asks, the
// check runs on a thread of its own and its findings go to the log as lines. It starts only once
// the run has ended, so it never holds up a verdict; on its own it says nothing when it could not
// run. A new run stops it first, so the run's ports are free again.
class SipRewriteCheck {
public:
    using Log = std::function<void(const QString&)>;

    // The port whose run checks SIP on its own.
    static constexpr std::uint16_t SipPort = 5060;

    explicit SipRewriteCheck(Log log);
    SipRewriteCheck(const SipRewriteCheck&) = delete;
    SipRewriteCheck& operator=(const SipRewriteCheck&) = delete;

    // A check still going stops soon and tells nothing; it ends by itself.
    void stop();
    // A new run begins: as stop(), and the ports the check holds are let go (waiting a moment
    // for it at most).
    void forget();
    // The run reached the test server at `serverAddress`, asked on `controlPort`, and tested
    // these UDP ports: checks on its own when the SIP port was one of them and a router stands
    // between (never against a server on this computer or its own link).
    void afterRun(const std::vector<std::uint16_t>& testedPorts, const std::string& serverAddress,
                  std::uint16_t controlPort);
    // Whether the user can have it check now: the last run reached a server, and no check
    // is going.
    bool canStart() const;
    // The port the user's check leaves from: the SIP port when the run tested it, else the first
    // port the run tested.
    std::uint16_t portToCheck() const;
    void start();
    // Whether a check goes on, until its findings are in the log.
    bool running() const { return going_; }

private:
    struct Call {
        std::shared_ptr<std::atomic<bool>> cancel;
        // The check has ended and let its ports go.
        std::shared_ptr<std::atomic<bool>> done;
        std::unique_ptr<BackgroundCall> thread;
    };

    void begin(std::uint16_t port, bool askedFor);
    void finished(std::uint64_t run, std::uint16_t port, bool askedFor,
                  const SipCheckReport& report);

    Log log_;
    std::string serverAddress_;
    std::uint16_t controlPort_ = 0;
    std::vector<std::uint16_t> testedPorts_;
    std::uint64_t run_ = 0;
    std::unique_ptr<Call> call_;
    bool going_ = false;
};
