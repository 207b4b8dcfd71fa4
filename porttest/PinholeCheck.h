#pragma once

#include "Ipv6Firewall.h"
#include "RunQuestions.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// After a run over IPv6 with failed ports, asks the router's IPv6 firewall about them on a thread
// of its own and logs what it said; on the user's request, asks it to open a pinhole for a failed
// port to this computer's global address, leased like an IPv4 forward. The GUI thread never
// waits for the router; one question at a time.
class PinholeCheck {
public:
    using Log = std::function<void(const QString&)>;

    explicit PinholeCheck(Log log);
    ~PinholeCheck();
    PinholeCheck(const PinholeCheck&) = delete;
    PinholeCheck& operator=(const PinholeCheck&) = delete;

    // A new run begins: answers still to come are not logged, and their questions stop.
    void forget();
    // The run over IPv6 from `globalAddress` (the address the test server saw it come from)
    // failed for these UDP ports: asks the router why.
    void ask(std::vector<std::uint16_t> failedOverIpv6, const std::string& globalAddress);
    // Whether the router answered and a pinhole can be asked for this port that failed over IPv6;
    // not after the router refused one for a reason that will not change.
    bool canOpen(std::uint16_t port) const;
    void open(std::uint16_t port);
    // When the pinhole this program opened for UDP `port` ends, as the user reads times; nothing
    // when it opened none, or it has ended. Kept across runs: the router keeps it too.
    std::optional<QString> leaseEnd(std::uint16_t port) const;
    // Whether a question of this run is still open.
    bool busy() const;
    // Whether any question is still open, also one of an earlier run.
    bool anyQuestionOpen() const;

private:
    void answered(const FirewallAnswer& answer);
    void opened(const PinholeOutcome& outcome);

    Log log_;
    std::vector<std::uint16_t> failedPorts_;
    std::optional<FirewallAnswer> answer_;
    bool refused_ = false;
    std::map<std::uint16_t, QDateTime> leaseEnds_;
    // Last, so the calls end before what their answers would change.
    RunQuestions questions_;
};
