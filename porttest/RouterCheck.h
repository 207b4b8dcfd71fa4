#pragma once

#include "RouterAnswer.h"
#include "RunQuestions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// After a run with failed ports, asks the home router why, on a thread of its own, and logs what
// it learnt; on the user's request, asks it to forward a failed port to this computer. The GUI
// thread never waits for the router, and nothing is asked or retried unless a run or the user
// asks for it. The router is asked one question at a time.
class RouterCheck {
public:
    using Log = std::function<void(const QString&)>;

    // The lease and description of every forward the tool makes.
    static constexpr std::uint32_t LeaseSeconds = 2 * 60 * 60;
    static constexpr const char* Description = "Port Tester";

    explicit RouterCheck(Log log);
    // Logs none of the answers still to come; questions still open end by themselves.
    ~RouterCheck();
    RouterCheck(const RouterCheck&) = delete;
    RouterCheck& operator=(const RouterCheck&) = delete;

    // A new run begins: answers still to come belong to the last one and are not logged, and
    // their questions stop.
    void forget();
    // Asks the router on the way to `peer` (the test server's address, empty if the run never
    // reached it) about these failed UDP ports; `serverSaw` is the address the test server saw
    // the run come from, empty when it did not tell.
    void ask(std::vector<std::uint16_t> failedPorts, const std::string& peer,
             const QString& serverSaw = {});
    // Whether the last answer came from a router that can be asked to forward this failed port,
    // and a forward can help it; not after the router refused one for no reason it named.
    bool canForward(std::uint16_t port) const;
    void forward(std::uint16_t port);
    // The internet address the router gave in this run's answer, "0.0.0.0" when it said it has
    // none of its own (it sits behind another NAT); nothing when it did not answer.
    std::optional<std::string> routerAddress() const;
    // Whether a question of this run is still open.
    bool busy() const;
    // Whether any question is still open, also one of an earlier run.
    bool anyQuestionOpen() const;

private:
    void answered(const RouterAnswer& answer);
    void forwarded(std::uint16_t port, const ForwardOutcome& outcome);

    Log log_;
    std::vector<std::uint16_t> failedPorts_;
    QString serverSaw_;
    std::optional<RouterAnswer> answer_;
    bool forwardRefused_ = false;
    // Last, so the calls end before what their answers would change.
    RunQuestions questions_;
};
