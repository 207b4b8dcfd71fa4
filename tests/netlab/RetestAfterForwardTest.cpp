// A forward made right after failed runs: the router still tracks the pings those runs sent to
// its own address, and the runs after the forward must not be taken for more of them, whether
// the server has one worker or several.
#include "LabFixture.h"
#include "RouterDaemons.h"

#include <QTest>

#include <ostream>
#include <string>

namespace {

constexpr std::uint16_t Port = 5060;
constexpr int Retests = 3;
// Discovery, a NAT-PMP question and the rest, as for the tool's other router tests.
constexpr int RouterAnswerBoundMs = 5000;

struct Case {
    int workers;
    // With several workers, enough that most of them have served one.
    int failedRuns;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.workers << " workers, " << c.failedRuns << " failed runs";
}

class RetestAfterForward : public LabFixture, public testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        daemons.reset();
        LabFixture::TearDown();
    }

    bool waitForRouter() {
        return QTest::qWaitFor([this] { return !mainWindow.router.busy(); }, RouterAnswerBoundMs);
    }

    void runExpecting(const char* label) {
        mainWindow.Go->click();
        ASSERT_TRUE(waitForTimeout());
        expectSlots({label, "", "", ""});
        ASSERT_TRUE(waitForRouter());
    }

    std::unique_ptr<RouterDaemons> daemons;
};

TEST_P(RetestAfterForward, EveryRunRightAfterTheForwardPasses) {
    scene->startServer(HomeNetwork::Server, LabServerPort,
                       {"--threads", std::to_string(GetParam().workers)});
    daemons = std::make_unique<RouterDaemons>(scene->network, HomeNetwork::Router,
                                              "198.51.100.0/24", RouterDaemons::Options{});
    scene->keep(scene->network.router.letInToItself(Port));
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    setPortTexts({QString::number(Port), "", "", ""});
    for (int run = 0; run < GetParam().failedRuns; ++run) {
        SCOPED_TRACE("failed run " + std::to_string(run + 1));
        runExpecting("[FAILED]");
    }
    ASSERT_TRUE(mainWindow.router.canForward(Port)) << daemons->log();
    const qsizetype before = logMessages().size();
    mainWindow.router.forward(Port);
    ASSERT_TRUE(waitForRouter());
    ASSERT_TRUE(logMessages().mid(before).join('\n').contains("is now forwarded to this computer"))
        << logMessages().mid(before).join('\n').toStdString();
    for (int run = 0; run < Retests; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + " after the forward");
        runExpecting("[PASSED]");
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, RetestAfterForward,
                         testing::Values(Case{.workers = 1, .failedRuns = 1},
                                         Case{.workers = 3, .failedRuns = 4}),
                         [](const auto& info) {
                             return std::to_string(info.param.workers) + "Workers";
                         });

} // namespace
