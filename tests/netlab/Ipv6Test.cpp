// The test over IPv6 in the lab: for each row, the real desktop tool and the real port-test on the
// row's computer, both naming the server by its name (which has an IPv4 and an IPv6 address).
// Each asserts what the user is told of the ports over IPv6, and that IPv4 keeps its verdicts.
#include "DrivenProgram.h"
#include "HomeIpv6.h"
#include "LabFixture.h"
#include "LabIpv6.h"
#include "LabProgram.h"
#include "PortTestProgram.h"
#include "RouterDaemons.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace {

using ::testing::StartsWith;

// Not the SIP port, whose run the SIP check follows with lines of its own.
constexpr std::uint16_t Open = 40001;
constexpr std::uint16_t Closed = 40002;
// The lab's miniupnpd lets pinholes be opened for 1024 to 65535 only.
constexpr std::uint16_t BelowTheRoutersRange = 1000;
constexpr int ProgramTimeoutMs = 120000;
const std::string ServerIpv6Listen = std::string("[") + HomeIpv6::Server + "]:8585";

const QString NotReachable = QStringLiteral(
    "UDP 40002 is not reachable over IPv6: the router's IPv6 firewall or this computer's drops it");
const QString CarrierNatLine =
    QStringLiteral("The router answered over UPnP IGD and says it has no internet address of its "
                   "own: your provider's own NAT (or a second router) stands between this router "
                   "and the internet; a forward on this router cannot make the port reachable.");
const QString WayIn = QStringLiteral("IPv6 is your way in: UDP 40001 cannot be reached over IPv4 "
                                     "here, but it is reachable over IPv6.");
const QString NoGlobal =
    QStringLiteral("IPv6 was not tested: this computer has no global IPv6 address.");
const QString PinholeOffer =
    QStringLiteral("To have the router let a failed port in to this "
                   "computer over IPv6, right-click its slot or this log.");
const QString NoServerIpv6 =
    QStringLiteral("IPv6 was not tested: the test server has no IPv6 address.");

struct Ipv6Scene {
    LabScene lab;
    HomeIpv6 ipv6{lab.network};
    std::unique_ptr<RouterDaemons> daemons;
};

struct Ipv6Case {
    const char* name;
    HomeNetwork::Host seat;
    std::function<void(Ipv6Scene&)> change;
    std::vector<std::uint16_t> ports;
    // The desktop tool: each slot's label; the log's lines, in the order they come; with `exact`,
    // the whole log; lines that must not stand in it.
    std::vector<QString> labels;
    QStringList told;
    bool exact;
    QStringList notTold;
    // port-test's text report, each line by its start, in order and all of them; its exit code.
    std::vector<std::string> printed;
    int exitCode;
    // The server listens on its IPv6 address too, and its name has it.
    bool serverHasIpv6 = true;
    // The desktop tool's steps between Go and the labels, where the row does more than one run;
    // by default each told line is awaited in turn.
    QString steps = {};
};

void forwardOpen(Ipv6Scene& scene, const NatRouter& router, const HomeNetwork::Host& to) {
    scene.lab.keep(router.forward(Open, to.address));
}

// miniupnpd on the home router, with its IPv6 pinholes.
void startPinholeRouter(Ipv6Scene& scene) {
    scene.daemons = std::make_unique<RouterDaemons>(
        scene.lab.network, HomeNetwork::Router, "198.51.100.0/24",
        RouterDaemons::Options{.upnp = true, .stun = true, .ipv6 = true});
}

// A run whose port fails over IPv6, the pinhole chosen from the slot's menu once the router has
// answered, then `then`. Go clears the log: a row that presses it again prints the log before.
QString pinholeSteps(std::uint16_t port, const QString& then) {
    const QString entry = QStringLiteral("Open UDP %1 to this computer over IPv6").arg(port);
    return QStringLiteral("click:Go;await:LogMemo=UDP %1 is not reachable over IPv6;"
                          "offers:Label1=%2;menu:Label1=%2;")
               .arg(port)
               .arg(entry) +
           then;
}

std::vector<Ipv6Case> ipv6Cases() {
    return {
        {.name = "FirewallOpenForThePort",
         .seat = HomeNetwork::Pc,
         .change =
             [](Ipv6Scene& s) {
                 forwardOpen(s, s.lab.network.router, HomeNetwork::Pc);
                 s.lab.keep(s.ipv6.open(s.lab.network.router, Open, HomeIpv6::Pc));
             },
         .ports = {Open},
         .labels = {"[PASSED]"},
         .told = {"UDP 40001 is reachable over IPv6"},
         .exact = false,
         .notTold = {WayIn},
         .printed = {"40001/udp  passed", "UDP 40001 is reachable over IPv6",
                     "Server localhost:8585: 1 of 1 port passed."},
         .exitCode = 0},
        {.name = "FirewallDropsNewInbound",
         .seat = HomeNetwork::Pc,
         .change =
             [](Ipv6Scene& s) {
                 forwardOpen(s, s.lab.network.router, HomeNetwork::Pc);
                 startPinholeRouter(s);
             },
         .ports = {Open, Closed},
         .labels = {"[PASSED]", "[FAILED]"},
         .told = {"No PING message came from server for UDP 40002.",
                  "UDP 40001 is not reachable over IPv6: the router's IPv6 firewall or this "
                  "computer's drops it",
                  NotReachable,
                  "The router answered over UPnP IGD: its IPv6 firewall lets pinholes be opened.",
                  PinholeOffer},
         .exact = false,
         .notTold = {},
         .printed = {"40001/udp  passed", "40002/udp  failed",
                     "UDP 40001 is not reachable over IPv6: the router's IPv6 firewall or this "
                     "computer's drops it",
                     NotReachable.toStdString(),
                     "Server localhost:8585: 1 of 2 ports passed, 1 failed."},
         .exitCode = 2},
        {.name = "PinholeOpenedFromTheMenuThenGo",
         .seat = HomeNetwork::Pc,
         .change =
             [](Ipv6Scene& s) {
                 forwardOpen(s, s.lab.network.router, HomeNetwork::Pc);
                 startPinholeRouter(s);
             },
         .ports = {Open},
         .labels = {"[PASSED]"},
         .told = {"UDP 40001 is not reachable over IPv6: the router's IPv6 firewall or this "
                  "computer's drops it",
                  "UDP 40001 is now open to this computer (2001:db8:1::10) over IPv6 until",
                  "UDP 40001 is reachable over IPv6, through the pinhole open until"},
         .exact = false,
         .notTold = {},
         .printed = {},
         .exitCode = 0,
         .serverHasIpv6 = true,
         .steps = pinholeSteps(
             Open, "await:LogMemo=UDP 40001 is now open to this computer;memo:LogMemo;click:Go;"
                   "await:LogMemo=UDP 40001 is reachable over IPv6, through the pinhole open "
                   "until;")},
        {.name = "PinholeRefusedByTheRouter",
         .seat = HomeNetwork::Pc,
         .change = startPinholeRouter,
         .ports = {BelowTheRoutersRange},
         .labels = {"[FAILED]"},
         .told = {"The router did not open UDP 1000 over IPv6: it does not let this computer "
                  "open its IPv6 firewall."},
         .exact = false,
         .notTold = {"UDP 1000 is reachable over IPv6"},
         .printed = {},
         .exitCode = 0,
         .serverHasIpv6 = true,
         .steps = pinholeSteps(BelowTheRoutersRange,
                               "await:LogMemo=The router did not open UDP 1000 over IPv6;")},
        {.name = "BehindTheCarriersNatIpv6Open",
         .seat = HomeNetwork::PcBehindCgn,
         .change =
             [](Ipv6Scene& s) {
                 s.daemons = std::make_unique<RouterDaemons>(
                     s.lab.network, HomeNetwork::CgnRouter, "198.18.0.0/24",
                     RouterDaemons::Options{.upnp = true, .stun = false});
                 s.lab.keep(s.ipv6.open(s.lab.network.cgnRouter, Open, HomeIpv6::PcBehindCgn));
             },
         .ports = {Open},
         .labels = {"[FAILED]"},
         .told = {"No PING message came from server for UDP 40001.",
                  "UDP 40001 is reachable over IPv6", WayIn, CarrierNatLine},
         .exact = false,
         .notTold = {},
         .printed = {"40001/udp  failed", "UDP 40001 is reachable over IPv6", WayIn.toStdString(),
                     "Server localhost:8585: 0 of 1 port passed, 1 failed."},
         .exitCode = 2},
        {.name = "NoGlobalIpv6OnTheComputer",
         .seat = HomeNetwork::Pc,
         .change =
             [](Ipv6Scene& s) {
                 forwardOpen(s, s.lab.network.router, HomeNetwork::Pc);
                 s.ipv6.takeAddress(HomeNetwork::Pc, std::string(HomeIpv6::Pc) + "/64");
             },
         .ports = {Open},
         .labels = {"[PASSED]"},
         .told = {"Connecting to server...", "Connected to Server.",
                  "Sent request for PING on port 40001 to server", NoGlobal,
                  "Received a PING message on port 40001 from server."},
         .exact = true,
         .notTold = {},
         .printed = {"40001/udp  passed", NoGlobal.toStdString(),
                     "Server localhost:8585: 1 of 1 port passed."},
         .exitCode = 0},
        {.name = "NoIpv6OnTheServer",
         .seat = HomeNetwork::Pc,
         .change = [](Ipv6Scene& s) { forwardOpen(s, s.lab.network.router, HomeNetwork::Pc); },
         .ports = {Open},
         .labels = {"[PASSED]"},
         .told = {"Connecting to server...", "Connected to Server.",
                  "Sent request for PING on port 40001 to server", NoServerIpv6,
                  "Received a PING message on port 40001 from server."},
         .exact = true,
         .notTold = {},
         .printed = {"40001/udp  passed", NoServerIpv6.toStdString(),
                     "Server localhost:8585: 1 of 1 port passed."},
         .exitCode = 0,
         .serverHasIpv6 = false},
        {.name = "Ipv6OnlyComputer",
         .seat = HomeNetwork::Pc,
         .change =
             [](Ipv6Scene& s) {
                 s.ipv6.takeAddress(HomeNetwork::Pc, std::string(HomeNetwork::Pc.address) + "/24");
                 s.lab.keep(s.ipv6.open(s.lab.network.router, Open, HomeIpv6::Pc));
             },
         .ports = {Open, Closed},
         .labels = {"[PASSED]", "[FAILED]"},
         .told = {"Received a PING message on port 40001 from server.",
                  "No PING message came from server for UDP 40002.",
                  "UDP 40001 is reachable over IPv6", NotReachable},
         .exact = false,
         .notTold = {"Connecting to server...", WayIn},
         .printed = {"40001/udp  passed", "40002/udp  failed",
                     "Server localhost:8585 over IPv6: 1 of 2 ports passed, 1 failed."},
         .exitCode = 2},
    };
}

void PrintTo(const Ipv6Case& row, std::ostream* out) {
    *out << row.name;
}

std::string caseName(const testing::TestParamInfo<Ipv6Case>& info) {
    return info.param.name;
}

// Fills the row's ports into the first slots, presses Go, and waits for each line the row
// expects in turn before it prints the labels and the log.
QString stepsFor(const Ipv6Case& row) {
    QString steps;
    for (std::size_t slot = 0; slot < row.ports.size(); ++slot)
        steps += QStringLiteral("text:Port%1=%2;").arg(slot + 1).arg(row.ports[slot]);
    if (!row.steps.isEmpty()) {
        steps += row.steps;
    } else {
        // The whole log is only known once the run's timeout has passed; the program keeps its
        // stored 3000 ms.
        steps += row.exact ? QStringLiteral("click:Go;wait:4500;") : QStringLiteral("click:Go;");
        // A step ends at a ';', so a line is awaited by its words before its first one.
        for (const QString& line : row.told)
            steps += "await:LogMemo=" + line.section(';', 0, 0) + ";";
    }
    for (std::size_t slot = 0; slot < row.ports.size(); ++slot)
        steps += QStringLiteral("label:Label%1;").arg(slot + 1);
    return steps + "memo:LogMemo;click:Exit";
}

class Ipv6Rows : public testing::TestWithParam<Ipv6Case> {
protected:
    void SetUp() override {
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
        scene = std::make_unique<Ipv6Scene>();
        scene->lab.startServer(HomeNetwork::Server, LabServerPort,
                               GetParam().serverHasIpv6
                                   ? std::vector<std::string>{"--listen", ServerIpv6Listen}
                                   : std::vector<std::string>{});
        GetParam().change(*scene);
    }

    LabProgram start(const QStringList& command, const QProcessEnvironment& environment) const {
        std::vector<std::string> serverAddresses{HomeNetwork::Server.address};
        if (GetParam().serverHasIpv6)
            serverAddresses.push_back(HomeIpv6::Server);
        return LabProgram(scene->lab.network.host(GetParam().seat), serverAddresses, command,
                          environment);
    }

    std::unique_ptr<Ipv6Scene> scene;
};

} // namespace

TEST_P(Ipv6Rows, TheDesktopToolTellsEachPortOverIpv6) {
    const Ipv6Case& row = GetParam();
    QProcessEnvironment environment = DrivenProgramEnvironment(stepsFor(row));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    LabProgram program = start({QStringLiteral(PT_PORT_TESTER)}, environment);
    const LabProgram::Ended ended = program.waitForEnd(ProgramTimeoutMs);
    const QString output = QString::fromStdString(ended.output);
    ASSERT_TRUE(ended.inTime) << ended.errors << ended.output;
    ASSERT_EQ(ended.exitCode, 0) << ended.errors << ended.output;
    for (std::size_t slot = 0; slot < row.labels.size(); ++slot)
        EXPECT_TRUE(
            output.contains(QStringLiteral("Label%1 %2\n").arg(slot + 1).arg(row.labels[slot])))
            << ended.output;
    QStringList messages = LabProgram::logMessages(output);
    messages.removeAll(QString());
    if (row.exact) {
        EXPECT_EQ(messages, row.told) << ended.output;
    }
    // A line with a time in it is told by its words before the time.
    for (const QString& line : row.told)
        EXPECT_TRUE(std::ranges::any_of(messages,
                                        [&line](const QString& told) {
                                            return told == line ||
                                                   (line.endsWith(QStringLiteral(" until")) &&
                                                    told.startsWith(line + ' '));
                                        }))
            << line.toStdString() << "\n"
            << ended.output;
    for (const QString& line : row.notTold)
        EXPECT_FALSE(messages.contains(line)) << line.toStdString() << "\n" << ended.output;
}

// port-test opens no pinholes: the rows of the desktop tool's menu are the tool's alone.
class Ipv6PortTestRows : public Ipv6Rows {};

std::vector<Ipv6Case> portTestCases() {
    std::vector<Ipv6Case> rows = ipv6Cases();
    std::erase_if(rows, [](const Ipv6Case& row) { return row.printed.empty(); });
    return rows;
}

TEST_P(Ipv6PortTestRows, PortTestTellsEachPortOverIpv6) {
    const Ipv6Case& row = GetParam();
    QStringList command{QString::fromStdString(PortTestRun::path())};
    for (const std::uint16_t port : row.ports)
        command << QString::number(port);
    LabProgram program = start(command, QProcessEnvironment::systemEnvironment());
    const LabProgram::Ended ended = program.waitForEnd(ProgramTimeoutMs);
    ASSERT_TRUE(ended.inTime) << ended.errors;
    EXPECT_EQ(ended.exitCode, row.exitCode) << ended.output << ended.errors;
    const auto lines = linesOf(ended.output);
    ASSERT_EQ(lines.size(), row.printed.size()) << ended.output << ended.errors;
    for (std::size_t line = 0; line < lines.size(); ++line)
        EXPECT_THAT(lines[line], StartsWith(row.printed[line])) << ended.output;
}

// The lab's IPv6 stays in the documentation prefix, which is routed nowhere.
TEST(LabIpv6, OnlyTheDocumentationPrefix) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"2001:db8::1", true},
        {"2001:db8:1::10/64", true},
        {"2001:db8::/32", true},
        {"2001:db8:ffff::1/128", true},
        {"2001:db8::/31", false},
        {"2001:db9::1", false},
        {"2001:db8::1/129", false},
        {"2001:db8::1/", false},
        {"2001:db8::1/6x", false},
        {"fd00::1", false},
        {"::1", false},
        {"198.51.100.1", false},
        {"2001:0db7:ffff::1", false},
    };
    for (const auto& [text, inLab] : cases)
        EXPECT_EQ(isLabIpv6(text), inLab) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, Ipv6Rows, testing::ValuesIn(ipv6Cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Rows, Ipv6PortTestRows, testing::ValuesIn(portTestCases()), caseName);
