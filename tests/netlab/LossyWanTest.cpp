// 30 % of the datagrams from the internet lost on the home router's WAN link: how often a run
// passes when the server sends each ping once, and when it sends it three times.
#include "LabFixture.h"

#include <QTest>
#include <QTimer>

#include <iostream>

namespace {

constexpr int LossPercent = 30;
constexpr int Runs = 50;
// The runs' ports, one of its own for each, so that a late repeat of one run cannot pass the next.
// Below the system's ephemeral ports (32768 and up), so that no socket of pc's own, such as the
// tool's questions to the router after a failed run, can hold one of them.
constexpr std::uint16_t FirstPort = 21000;
// Generous: sanitizer builds and a busy machine slow everything down.
constexpr int WaitLimitMs = 15000;
// Every run comes from the router's one address: more than the limits of one user allow. Runs
// follow each other quickly, and a run with repeats keeps its connection slot until its last
// repeat: the source limits must not refuse them.
const std::vector<std::string> ManyRuns{
    "--runs-per-minute", "10000", "--burst", "1000", "--max-connections-per-source", "64"};

struct Repeat {
    int count;
    std::uint16_t tcpPort;
};
constexpr Repeat Once{1, LabServerPort};
constexpr Repeat Thrice{3, LabServerPort + 1};

class LossyWan : public LabFixture {
protected:
    void startServer(const Repeat& repeat) {
        std::vector<std::string> flags{"--repeat", std::to_string(repeat.count)};
        flags.insert(flags.end(), ManyRuns.begin(), ManyRuns.end());
        scene->startServer(HomeNetwork::Server, repeat.tcpPort, flags);
    }

    // One run on `port` against the server of `repeat`; true when the slot passed. A run that
    // has passed is ended at once: its verdict cannot change any more.
    bool runPasses(const Repeat& repeat, std::uint16_t port) {
        mainWindow.TCP.setPort(repeat.tcpPort);
        setPortTexts({QString::number(port), "", "", ""});
        mainWindow.GoClick();
        const auto passed = [this] { return mainWindow.Label1->text() == "[PASSED]"; };
        EXPECT_TRUE(QTest::qWaitFor([&] { return passed() || !mainWindow.TCPTimeout->isActive(); },
                                    WaitLimitMs));
        if (mainWindow.TCPTimeout->isActive())
            mainWindow.TCPTimeoutTimer();
        EXPECT_EQ(warnings(), QStringList());
        return passed();
    }
};

} // namespace

TEST_F(LossyWan, ThreeRepeatsMakeUpForLostDatagrams) {
    startServer(Once);
    startServer(Thrice);
    scene->keep(scene->network.router.forwardRange(FirstPort, FirstPort + 2 * Runs - 1,
                                                   HomeNetwork::Pc.address));
    scene->keep(scene->network.router.loseIncomingDatagrams(LossPercent));
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, Once.tcpPort);

    // Turn about, so that both see the same machine.
    int passedOnce = 0;
    int passedThrice = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto port = static_cast<std::uint16_t>(FirstPort + 2 * run);
        passedOnce += runPasses(Once, port) ? 1 : 0;
        passedThrice += runPasses(Thrice, port + 1) ? 1 : 0;
    }

    std::cout << "passed with --repeat 1: " << passedOnce << " of " << Runs
              << ", with --repeat 3: " << passedThrice << " of " << Runs << "\n";
    // With each datagram lost by chance, a run passes with 70 % (once) and 97.3 % (thrice). The
    // bounds hold for all but about 1 in 1000 of fair tests (binomial): fewer passes mean the
    // loss is not what it says, or a repeat does not get through.
    EXPECT_GE(passedOnce, 24);
    EXPECT_LE(passedOnce, 45);
    EXPECT_GE(passedThrice, 44);
}
