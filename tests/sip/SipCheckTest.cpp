// The check against the real server on loopback: what it finds where nothing rewrites SIP, and
// why it could not run where it cannot.
#include "SipCheck.h"
#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "RewritingRelay.h"
#include "ScriptedTcpPeer.h"
#include "SipEchoReply.h"
#include "SipEchoServer.h"
#include "SipPaths.h"
#include "UdpSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Outcome = SipCheckReport::Outcome;

SipCheckSettings settingsFor(std::uint16_t controlPort, std::uint16_t echoPort,
                             std::uint16_t otherEchoPort) {
    SipCheckSettings settings;
    settings.serverHost = "127.0.0.1";
    settings.controlPort = controlPort;
    settings.echoPort = echoPort;
    settings.otherEchoPort = otherEchoPort;
    settings.portUnderTest = FreeUdpPort();
    settings.answerTimeout = 5s;
    return settings;
}

SipCheckSettings settingsFor(const SipEchoServer& server) {
    return settingsFor(server.process.tcpPort(), server.echoPort, server.otherEchoPort);
}

bool saysSomewhere(const SipCheckReport& report, const std::string& words) {
    const auto lines = sipCheckLines(report);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(words) != std::string::npos;
    });
}

const std::atomic<bool> Never{false};

TEST(SipCheck, WhereNothingRewritesEveryRequestArrivesAsSentOverEveryPath) {
    const SipEchoServer server;
    const auto settings = settingsFor(server);
    const auto report = runSipCheck(settings, Never);
    ASSERT_EQ(report.outcome, Outcome::Ran) << report.detail;
    EXPECT_EQ(verdictOf(report), SipCheckVerdict::Clean);
    EXPECT_EQ(report.localAddress, "127.0.0.1");
    ASSERT_EQ(report.paths.size(), 4u);
    for (const auto& path : report.paths) {
        EXPECT_EQ(path.problem, "");
        const bool underTest = path.localPort == settings.portUnderTest;
        EXPECT_EQ(path.echoPort, underTest ? server.echoPort : server.otherEchoPort);
        for (const auto& exchange : path.exchanges) {
            EXPECT_EQ(exchange.outcome, SipExchange::Outcome::Echoed) << exchange.problem;
            EXPECT_TRUE(exchange.changes.empty());
            EXPECT_FALSE(exchange.contentLengthMismatch);
            EXPECT_EQ(exchange.seenFrom, "127.0.0.1:" + std::to_string(path.localPort));
        }
        EXPECT_GT(path.exchanges.back().size, LargeSipRequestSize);
    }
    EXPECT_NE(report.paths[0].localPort, report.paths[2].localPort);
    EXPECT_TRUE(saysSomewhere(report, "nothing rewrote the SIP messages"));
}

// Through a relay that rewrites this machine's address in the requests, as a careless ALG does,
// the check tells each line and the stale Content-Length; the path that bypasses it stays clean.
TEST(SipCheck, ARewriteOnTheWayIsToldLineByLine) {
    const SipEchoServer server;
    const RewritingRelay alg(server.echoPort, "127.0.0.1", "127.0.0.99");
    auto settings = settingsFor(server);
    settings.echoPort = alg.port();
    const auto report = runSipCheck(settings, Never);
    ASSERT_EQ(report.outcome, Outcome::Ran) << report.detail;
    EXPECT_EQ(verdictOf(report), SipCheckVerdict::Rewritten);
    const auto& udp = report.paths[0];
    ASSERT_EQ(udp.transport, SipTransport::Udp);
    for (const auto& exchange : udp.exchanges) {
        ASSERT_EQ(exchange.outcome, SipExchange::Outcome::Echoed) << exchange.problem;
        EXPECT_FALSE(exchange.changes.empty());
    }
    const auto& invite = udp.exchanges[1];
    EXPECT_TRUE(invite.contentLengthMismatch);
    const auto via =
        std::find_if(invite.changes.begin(), invite.changes.end(), [](const SipLineChange& change) {
            return change.sent.starts_with("Via: SIP/2.0/UDP 127.0.0.1:");
        });
    ASSERT_NE(via, invite.changes.end());
    EXPECT_EQ(via->kind, SipLineChange::Kind::Changed);
    EXPECT_TRUE(via->arrived.starts_with("Via: SIP/2.0/UDP 127.0.0.99:")) << via->arrived;
    for (const auto& path : {report.paths[2], report.paths[3]})
        for (const auto& exchange : path.exchanges)
            EXPECT_TRUE(exchange.changes.empty());
    EXPECT_TRUE(saysSomewhere(report, "arrived rewritten"));
    EXPECT_TRUE(saysSomewhere(report, "the Content-Length no longer matches the body"));
}

// Over UDP a request that gets no answer is sent again, as the same bytes, half a second after
// the first and then at doubling intervals: in two seconds that is twice or three times, never a
// stream of copies at the echo or a helper on the way.
TEST(SipCheck, OverUdpAnUnansweredRequestIsSentAgainAtDoublingIntervals) {
    const SipEchoServer server;
    UdpSink echo;
    UdpSink otherEcho;
    auto settings = settingsFor(server.process.tcpPort(), echo.port(), otherEcho.port());
    settings.answerTimeout = 2s;
    // The other path starts seconds later: a port the system picked at the start could by then
    // have gone to another socket on the machine.
    const auto ports = FreeUdpPortRange(2);
    settings.portUnderTest = ports[0];
    settings.otherLocalPort = ports[1];
    const auto report = runSipCheck(settings, Never);
    ASSERT_EQ(report.outcome, Outcome::Ran) << report.detail;
    // Each request is a transaction of its own: a helper on the way that keeps state takes one
    // with another's branch for a copy of it.
    std::set<std::string> branches;
    for (UdpSink* sink : {&echo, &otherEcho}) {
        std::map<UdpSink::Datagram, int> sends;
        for (const auto& datagram : sink->drain())
            ++sends[datagram];
        EXPECT_EQ(sends.size(), std::size(SipRequestKinds));
        for (const auto& [request, count] : sends) {
            EXPECT_GE(count, 2);
            EXPECT_LE(count, 3);
            const std::string text(request.begin(), request.end());
            const auto branch = text.find(";branch=z9hG4bK");
            ASSERT_NE(branch, std::string::npos) << text;
            branches.insert(text.substr(branch, text.find(';', branch + 1) - branch));
        }
    }
    EXPECT_EQ(branches.size(), 2 * std::size(SipRequestKinds));
    EXPECT_EQ(branches.count(";branch=z9hG4bK"), 0u);
    for (const auto& path : report.paths)
        if (path.transport == SipTransport::Udp)
            for (const auto& exchange : path.exchanges) {
                EXPECT_EQ(exchange.outcome, SipExchange::Outcome::Lost) << path.problem;
                EXPECT_EQ(exchange.problem, "no answer over UDP");
            }
        else
            EXPECT_NE(path.problem, "") << "nothing listens for TCP there";
}

// Everything the check sends on a connection, up to its end; none when the stand-in is stopped
// first.
std::optional<std::string> whatTheCheckSends(ScriptedTcpPeer::Connection& connection) {
    std::string request;
    char buffer[4096];
    for (;;) {
        pollfd waiting{connection.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) == 0) {
            if (connection.stopping())
                return std::nullopt;
            continue;
        }
        const ssize_t size = ::read(connection.fd(), buffer, sizeof buffer);
        if (size <= 0)
            return request;
        request.append(buffer, static_cast<std::size_t>(size));
    }
}

// What the check does with an answer tells whether it came; the check may have gone.
void sendTo(ScriptedTcpPeer::Connection& connection, std::string_view bytes) {
    (void)::send(connection.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Over TCP the echo's answer may come in pieces, as it does over a real network: the check reads
// until the echo ends the connection, and tells an answer that ends early, or none, as lost.
TEST(SipCheck, OverTcpAnAnswerIsReadUntilTheEchoEndsTheConnection) {
    struct Case {
        const char* name;
        // How much of the echo's answer is sent: the first piece, then, after a pause, the rest.
        double firstPiece;
        bool rest;
        SipExchange::Outcome outcome;
        std::string problem;
    };
    const Case cases[] = {
        {"in two pieces", 0.5, true, SipExchange::Outcome::Echoed, ""},
        {"cut short", 0.5, false, SipExchange::Outcome::Lost, "an answer cut short"},
        {"none", 0, false, SipExchange::Outcome::Lost, "no answer over TCP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpPeer echo([&c](ScriptedTcpPeer::Connection& connection) {
            const auto request = whatTheCheckSends(connection);
            if (!request)
                return;
            const std::string answer =
                replyToStream(*request, {"tcp", asio::ip::make_address("127.0.0.1"), 5060}, true)
                    .answer;
            const auto first = static_cast<std::size_t>(c.firstPiece * answer.size());
            sendTo(connection, std::string_view(answer).substr(0, first));
            if (!c.rest)
                return;
            // Time for the check to read the first piece alone; it passes however long.
            std::this_thread::sleep_for(200ms);
            sendTo(connection, std::string_view(answer).substr(first));
        });
        SipPathPlan plan{SipTransport::Tcp, FreeUdpPort(), {}, "127.0.0.1", "", "pieces"};
        plan.echo.sin_family = AF_INET;
        plan.echo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        plan.echo.sin_port = htons(echo.port());
        SipCheckSettings settings;
        settings.answerTimeout = 5s;
        const SipPath path = runTcpPath(plan, settings, Never);
        EXPECT_EQ(path.problem, "");
        for (const auto& exchange : path.exchanges) {
            EXPECT_EQ(exchange.outcome, c.outcome) << exchange.problem;
            EXPECT_EQ(exchange.problem, c.problem);
            EXPECT_TRUE(exchange.changes.empty());
        }
    }
}

// What something other than the echo answers to `request`: a phone or a SIP server on the port,
// or a router that answers SIP itself.
std::string notAnEcho(const std::string& request) {
    const auto cseq = request.find("CSeq: ");
    return "SIP/2.0 404 Not Found\r\n" + request.substr(cseq, request.find("\r\n", cseq) - cseq) +
           "\r\nContent-Length: 0\r\n\r\n";
}

// Answers that are not the echo's are told as such, over UDP and over TCP, and the way is not
// called clean.
TEST(SipCheck, AnAnswerThatIsNoEchoIsToldForWhatItIs) {
    const SipEchoServer server;
    ScriptedTcpPeer tcpPhone([](ScriptedTcpPeer::Connection& connection) {
        const auto request = whatTheCheckSends(connection);
        if (request)
            sendTo(connection, notAnEcho(*request));
    });
    const LoopbackUdp udpPhone("127.0.0.1", tcpPhone.port());
    auto settings = settingsFor(server);
    settings.echoPort = tcpPhone.port();
    const std::jthread answering([&](const std::stop_token& stop) {
        while (!stop.stop_requested())
            if (const auto request = udpPhone.receive(100ms); !request.empty())
                udpPhone.sendTo(settings.portUnderTest, notAnEcho(request));
    });
    const auto report = runSipCheck(settings, Never);
    ASSERT_EQ(report.outcome, Outcome::Ran) << report.detail;
    for (const auto& path : {report.paths[0], report.paths[1]}) {
        EXPECT_EQ(path.problem, "");
        for (const auto& exchange : path.exchanges) {
            EXPECT_EQ(exchange.outcome, SipExchange::Outcome::BadAnswer);
            EXPECT_EQ(exchange.problem, "the answer is \"404 Not Found\", not an echo");
        }
    }
    EXPECT_EQ(verdictOf(report), SipCheckVerdict::Lossy);
}

TEST(SipCheck, WhereItCannotRunItSaysWhy) {
    const ServerProcess older({"--sip", "off"});
    // One run a minute, taken: the question for a token is refused with a time to wait.
    const SipEchoServer strict({"--burst", "1", "--runs-per-minute", "1"});
    const std::atomic<bool> never{false};
    (void)runSipCheck(settingsFor(strict), never);
    // The echo's own rate: two echoes a minute, and the check asks for twelve.
    const SipEchoServer busy({"--sip-burst", "2", "--sip-per-minute", "1"});
    const auto closedPort = LoopbackAddress::portOf(ListenOnLoopback(1).get());
    const struct {
        SipCheckSettings settings;
        Outcome outcome;
        std::string words;
    } cases[] = {
        {settingsFor(older.tcpPort(), 1, 2), Outcome::TooOld,
         "this server does not offer that check"},
        {settingsFor(strict), Outcome::Refused, "refused it for now; try again in"},
        {settingsFor(busy), Outcome::Refused, "refused it for now; try again in"},
        {settingsFor(closedPort, 1, 2), Outcome::Unreachable, "could not be reached"},
    };
    for (const auto& c : cases) {
        const auto report = runSipCheck(c.settings, Never);
        EXPECT_EQ(report.outcome, c.outcome) << c.words;
        EXPECT_EQ(verdictOf(report), SipCheckVerdict::CouldNotRun);
        EXPECT_TRUE(saysSomewhere(report, c.words)) << sipCheckLines(report).front();
    }
    SipCheckSettings unknown = settingsFor(1, 1, 2);
    unknown.serverHost = "no-such-host.invalid";
    EXPECT_EQ(runSipCheck(unknown, Never).outcome, Outcome::Unreachable);
}

TEST(SipCheck, APortInUseHereIsToldAndTheOtherPathsStillRun) {
    const SipEchoServer server;
    const auto settings = settingsFor(server);
    const LoopbackUdp phone("0.0.0.0", settings.portUnderTest);
    const auto report = runSipCheck(settings, Never);
    ASSERT_EQ(report.outcome, Outcome::Ran);
    EXPECT_NE(report.paths[0].problem.find("is in use on this machine"), std::string::npos);
    // That path sent nothing, and says nothing of what arrived.
    for (const auto& exchange : report.paths[0].exchanges) {
        EXPECT_EQ(exchange.outcome, SipExchange::Outcome::NotSent);
        EXPECT_EQ(exchange.size, 0u);
        EXPECT_FALSE(exchange.contentLengthMismatch);
        EXPECT_TRUE(exchange.changes.empty());
    }
    EXPECT_EQ(report.paths[2].exchanges.front().outcome, SipExchange::Outcome::Echoed);
    EXPECT_EQ(verdictOf(report), SipCheckVerdict::Lossy);
    EXPECT_TRUE(
        saysSomewhere(report, "could not run: port " + std::to_string(settings.portUnderTest)));
}

TEST(SipCheck, ACancelEndsItSoon) {
    // A control port that takes the connection and never answers.
    const auto silent = ListenOnLoopback(1);
    auto settings = settingsFor(LoopbackAddress::portOf(silent.get()), 1, 2);
    settings.answerTimeout = 60s;
    std::atomic<bool> cancel{false};
    std::jthread canceller([&] { cancel = true; });
    const auto report = runSipCheck(settings, cancel);
    EXPECT_EQ(report.outcome, Outcome::Cancelled);
}

} // namespace
