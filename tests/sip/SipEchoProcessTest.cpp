// The SIP echo of the real server on loopback: who gets an answer, how large, and what it takes.
#include "AddressToken.h"
#include "Descriptor.h"
#include "EchoAnswer.h"
#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "PingProtocol.h"
#include "ProgramRun.h"
#include "SipEchoServer.h"
#include "SipRequests.h"
#include "TcpPeer.h"
#include "TokenQuestion.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr auto AnswerLimit = 10s;

std::string request(const std::string& token, unsigned sequence,
                    SipRequestKind kind = SipRequestKind::Register) {
    return sipRequest({kind, SipTransport::Udp, "127.0.0.1", 5060, token, sequence, "p1"});
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the echo answers to `bytes` and the end of what its peer sends; the echo must then end
// the connection itself.
std::string over(const SipEchoServer& server, const std::string& bytes) {
    TcpPeer peer(server.echoPort);
    peer.send(bytesOf(bytes));
    peer.finish();
    const auto reading = peer.readToEnd(AnswerLimit);
    EXPECT_NE(reading.end, TcpPeer::End::StillOpen) << "the echo kept the connection open";
    return {reading.bytes.begin(), reading.bytes.end()};
}

std::string scrape(std::uint16_t port) {
    return ProgramRun::run({"curl", "--silent", "--fail", "--max-time", "10",
                            "http://127.0.0.1:" + std::to_string(port) + "/metrics"})
        .output;
}

TEST(SipEchoProcess, ATokenedDatagramIsEchoedAsItCameInNoMoreBytesOnEitherPort) {
    const SipEchoServer server;
    const std::string token = server.token();
    ASSERT_FALSE(token.empty());
    const LoopbackUdp client;
    unsigned sequence = 1;
    for (const auto port : {server.echoPort, server.otherEchoPort}) {
        for (const auto kind : {SipRequestKind::Register, SipRequestKind::Large}) {
            const std::string sent = request(token, sequence, kind);
            client.sendTo(port, sent);
            const std::string answer = client.receive(AnswerLimit);
            ASSERT_FALSE(answer.empty());
            EXPECT_LE(answer.size(), sent.size());
            const auto read = readEchoAnswer(answer);
            ASSERT_TRUE(read.record) << read.problem;
            EXPECT_EQ(read.record->arrived, sent);
            EXPECT_EQ(read.record->address, "127.0.0.1");
            EXPECT_EQ(read.sequence, sequence++);
        }
    }
}

// Loopback delivers at once, and the echo reads its datagrams in order: by the time the proven
// request's answer is back, an answer to the ones sent before it would be too.
TEST(SipEchoProcess, ADatagramNotProvenForItsSourceGetsNothing) {
    const auto metricsPort = LoopbackAddress::freeTcpPort("127.0.0.1");
    const SipEchoServer server({"--metrics", "127.0.0.1:" + std::to_string(metricsPort)});
    const std::string token = server.token();
    const LoopbackUdp proven;
    const LoopbackUdp elsewhere("127.0.0.2");
    const std::string unproven[] = {
        request(token, 1), // a token for 127.0.0.1, from 127.0.0.2
        request("", 2),    // none
        request(std::string(40, 'a'), 3),
        "OPTIONS sip:echo@127.0.0.1 SIP/2.0\r\nX-PT-Token: " + token + "\r\n\r\n",
        std::string("\x00\x01\x02\x03", 4),
    };
    for (const auto& datagram : unproven)
        elsewhere.sendTo(server.echoPort, datagram);
    proven.sendTo(server.echoPort, request("", 4));
    proven.sendTo(server.echoPort, request(token, 5));
    const auto read = readEchoAnswer(proven.receive(AnswerLimit));
    EXPECT_EQ(read.sequence, 5u);
    EXPECT_FALSE(elsewhere.holdsADatagram());
    EXPECT_FALSE(proven.holdsADatagram());
    const std::string metrics = scrape(metricsPort);
    for (const std::string sample :
         {"port_test_server_sip_datagrams_total{outcome=\"unproven\"} 5",
          "port_test_server_sip_datagrams_total{outcome=\"not_a_request\"} 1",
          "port_test_server_sip_datagrams_total{outcome=\"echoed\"} 1"})
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << "\n" << metrics;
}

TEST(SipEchoProcess, AProvenSourceIsHeldToItsRateAndTheMetricsCountIt) {
    const auto metricsPort = LoopbackAddress::freeTcpPort("127.0.0.1");
    // A refused connection is ended by the echo, not by its deadline.
    const SipEchoServer server({"--sip-burst", "2", "--sip-per-minute", "1", "--read-deadline-ms",
                                "600000", "--metrics", "127.0.0.1:" + std::to_string(metricsPort)});
    const std::string token = server.token();
    const LoopbackUdp client;
    for (unsigned sequence = 1; sequence <= 3; ++sequence)
        client.sendTo(server.echoPort, request(token, sequence));
    EXPECT_EQ(readEchoAnswer(client.receive(AnswerLimit)).sequence, 1u);
    EXPECT_EQ(readEchoAnswer(client.receive(AnswerLimit)).sequence, 2u);
    // The third is proven: told to wait, in no more bytes than it brought.
    const std::string busy = client.receive(AnswerLimit);
    EXPECT_TRUE(busy.starts_with("SIP/2.0 503 Service Unavailable\r\n")) << busy;
    EXPECT_NE(busy.find("Retry-After: "), std::string::npos);
    EXPECT_NE(busy.find("CSeq: 3 REGISTER"), std::string::npos);
    EXPECT_LE(busy.size(), request(token, 3).size());
    const std::string metrics = scrape(metricsPort);
    for (const std::string sample :
         {"port_test_server_sip_datagrams_total{outcome=\"rate_limited\"} 1",
          "port_test_server_sip_datagrams_total{outcome=\"echoed\"} 2",
          "port_test_server_sip_tokens_issued_total 1"})
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << "\n" << metrics;
    // TCP connections count against the same rate.
    const std::string refused = over(server, request("", 4));
    EXPECT_TRUE(refused.starts_with("SIP/2.0 503 ")) << refused;
    EXPECT_NE(scrape(metricsPort).find("sip_connections_total{outcome=\"rate_limit\"} 1"),
              std::string::npos);
}

TEST(SipEchoProcess, OverTcpAnyRequestIsEchoedAndBadBytesGetA400NeverACrash) {
    // Each connection ends by the echo's own doing, not by a deadline.
    const SipEchoServer server({"--read-deadline-ms", "600000"});
    const std::string sent = request("", 1);
    const struct {
        std::string bytes;
        std::string answerStart;
    } cases[] = {
        {sent, "SIP/2.0 200 OK\r\n"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "SIP/2.0 400 "},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), "SIP/2.0 400 "},
        {"REGISTER sip:a SIP/2.0\r\nX: " + std::string(20'000, 'a') + "\r\n\r\n", "SIP/2.0 400 "},
        {"REGISTER sip:a SIP/2.0\r\nContent-Length: 99999999\r\n\r\nx", "SIP/2.0 400 "},
        {"INVITE sip:a SIP/2.0\r\nVia: SIP/2.0/TCP a\r\n\r\n", "SIP/2.0 400 "},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string answer = over(server, c.bytes);
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.bytes.substr(0, 40) << ": " << answer;
    }
    // A body longer than its Content-Length: the message as framed, then the rest, each echoed.
    const std::string answers = over(server, sent + "rest of a body\r\n");
    const auto rest = answers.find("SIP/2.0 200", 1);
    ASSERT_NE(rest, std::string::npos) << answers;
    EXPECT_EQ(readEchoAnswer(answers.substr(0, rest)).record->arrived, sent);
    EXPECT_EQ(readEchoAnswer(answers.substr(rest)).record->arrived, "rest of a body\r\n");
    EXPECT_TRUE(server.process.running());
}

bool showsSoon(std::uint16_t metricsPort, const std::string& sample) {
    const auto last = std::chrono::steady_clock::now() + AnswerLimit;
    while (scrape(metricsPort).find(sample) == std::string::npos)
        if (std::chrono::steady_clock::now() > last)
            return false;
    return true;
}

// A TCP peer of the echo is held to the server's limits: the requests one connection carries,
// one connection at once per source here, whose slot comes back when a deadline closes it.
TEST(SipEchoProcess, OverTcpAConnectionIsHeldToTheServersLimits) {
    const auto metricsPort = LoopbackAddress::freeTcpPort("127.0.0.1");
    const SipEchoServer server({"--max-requests", "2", "--max-connections-per-source", "1",
                                "--read-deadline-ms", "3000", "--metrics",
                                "127.0.0.1:" + std::to_string(metricsPort)});
    const std::string sent = request("", 1);
    const std::string answers = over(server, sent + sent + sent);
    const auto second = answers.find("SIP/2.0 200 OK", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_EQ(answers.find("SIP/2.0 200 OK", second + 1), std::string::npos) << answers;

    TcpPeer idle(server.echoPort);
    ASSERT_TRUE(showsSoon(metricsPort, "sip_connections_total{outcome=\"accepted\"} 2"));
    EXPECT_EQ(over(server, sent), "");
    EXPECT_TRUE(showsSoon(metricsPort, "sip_connections_total{outcome=\"source_limit\"} 1"));
    EXPECT_NE(idle.readToEnd(AnswerLimit).end, TcpPeer::End::StillOpen);
    EXPECT_TRUE(over(server, sent).starts_with("SIP/2.0 200 OK\r\n"));
}

// The echo ends a connection as soon as it is done with it, never leaving it to the deadline:
// at the request limit, when it refuses one over the source's limit, and at the client's end.
TEST(SipEchoProcess, OverTcpTheEchoEndsAConnectionAsSoonAsItIsDone) {
    const auto metricsPort = LoopbackAddress::freeTcpPort("127.0.0.1");
    const SipEchoServer server({"--max-requests", "2", "--max-connections-per-source", "1",
                                "--read-deadline-ms", "600000", "--metrics",
                                "127.0.0.1:" + std::to_string(metricsPort)});
    const std::string first = request("", 1);
    const std::string second = request("", 2);
    const std::string answers = over(server, first + second + request("", 3));
    const auto split = answers.find("SIP/2.0 200 OK", 1);
    ASSERT_NE(split, std::string::npos) << answers;
    EXPECT_EQ(answers.find("SIP/2.0 200 OK", split + 1), std::string::npos) << answers;
    EXPECT_EQ(readEchoAnswer(answers.substr(0, split)).record->arrived, first);
    EXPECT_EQ(readEchoAnswer(answers.substr(split)).record->arrived, second);
    EXPECT_TRUE(showsSoon(metricsPort, "sip_messages_total{outcome=\"echoed\"} 2"));

    TcpPeer holding(server.echoPort);
    ASSERT_TRUE(showsSoon(metricsPort, "sip_connections_total{outcome=\"accepted\"} 2"));
    for (int refused = 1; refused <= 2; ++refused) {
        EXPECT_EQ(over(server, first), "");
        EXPECT_TRUE(showsSoon(metricsPort, "sip_connections_total{outcome=\"source_limit\"} " +
                                               std::to_string(refused)));
    }
    holding.finish();
    EXPECT_EQ(holding.readToEnd(AnswerLimit).end, TcpPeer::End::EndOfStream);
    EXPECT_TRUE(over(server, first).starts_with("SIP/2.0 200 OK\r\n"));

    // A client that resets its connection half way frees the slot too: the next one is answered
    // as soon as the echo has read the reset.
    {
        const Descriptor resetting = Descriptor::socket(AF_INET, SOCK_STREAM);
        const LoopbackAddress echo("127.0.0.1", server.echoPort);
        ASSERT_EQ(::connect(resetting.get(), echo.get(), echo.size()), 0);
        const std::string half = first.substr(0, first.size() / 2);
        ASSERT_EQ(::send(resetting.get(), half.data(), half.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(half.size()));
        const linger abortive{1, 0};
        ::setsockopt(resetting.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    const auto last = std::chrono::steady_clock::now() + AnswerLimit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < last)
        answered = over(server, first).starts_with("SIP/2.0 200 OK\r\n");
    EXPECT_TRUE(answered);
}

// Behind a trusted balancer the client its PROXY header names is the source: on the echo's TCP
// side the address the echo saw, on the control port the address a token is for.
TEST(SipEchoProcess, BehindATrustedBalancerTheClientItNamesIsTheSource) {
    const SipEchoServer server({"--proxy-from", "127.0.0.1/32"});
    const std::string sent = request("", 1);
    const std::string answer =
        over(server, "PROXY TCP4 203.0.113.9 127.0.0.1 5555 5060\r\n" + sent);
    const auto read = readEchoAnswer(answer);
    ASSERT_TRUE(read.record) << answer;
    EXPECT_EQ(read.record->arrived, sent);
    EXPECT_EQ(read.record->address, "203.0.113.9");
    EXPECT_EQ(read.record->port, 5555);

    // A header that is not one ends the connection at once, long before its deadline.
    const SipEchoServer patient({"--proxy-from", "127.0.0.1/32", "--read-deadline-ms", "600000"});
    TcpPeer bad(patient.echoPort);
    bad.send(bytesOf("PROXY nonsense\r\n" + sent));
    EXPECT_NE(bad.readToEnd(AnswerLimit).end, TcpPeer::End::StillOpen);

    TcpPeer control(server.process.tcpPort());
    control.send(bytesOf("PROXY TCP4 127.0.0.2 127.0.0.1 4444 8585\r\n"));
    const auto question = EncodePingRequest(AddressTokenQuestion);
    control.send(question);
    control.finish();
    const auto line = control.readToEnd(AnswerLimit);
    const auto token = readAddressToken(line.bytes);
    ASSERT_EQ(token.kind, AddressTokenVerdict::Kind::Token);
    const LoopbackUdp named("127.0.0.2");
    const LoopbackUdp balancer;
    balancer.sendTo(server.echoPort, request(token.token, 2));
    named.sendTo(server.echoPort, request(token.token, 3));
    EXPECT_EQ(readEchoAnswer(named.receive(AnswerLimit)).sequence, 3u);
    EXPECT_FALSE(balancer.holdsADatagram());
}

// Without its echo, the server answers the question for a token as an older server does: with
// nothing, and it counts as a request naming no port.
TEST(SipEchoProcess, WithTheEchoOffTheQuestionGetsNothingAndNoPortListens) {
    const ServerProcess server({"--sip", "off"});
    const std::atomic<bool> never{false};
    sockaddr_in control{};
    control.sin_family = AF_INET;
    control.sin_port = htons(server.tcpPort());
    control.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(askForToken(control, 5s, 5s, never).kind, TokenAnswer::Kind::TooOld);
}

// A default port (5060, 5080) that something here already uses is left out with a warning, and
// the echo runs on the other: a machine with a SIP phone or server of its own still serves.
TEST(SipEchoProcess, ADefaultPortInUseIsLeftOutWithAWarning) {
    // A loopback address of its own, so both default ports are free there but the one held, even
    // while another run of this suite goes on.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> octet(1, 254);
    const std::string address =
        "127.100." + std::to_string(octet(random)) + "." + std::to_string(octet(random));
    const Descriptor held = Descriptor::socket(AF_INET, SOCK_STREAM);
    const LoopbackAddress taken(address, 5060);
    ASSERT_EQ(::bind(held.get(), taken.get(), taken.size()), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(held.get(), 1), 0);
    const ServerProcess server({"--sip", "on", "--listen", address + ":0"});
    TcpPeer peer(5080, "127.0.0.1", address);
    peer.send(bytesOf(request("", 1)));
    peer.finish();
    const auto reading = peer.readToEnd(AnswerLimit);
    EXPECT_TRUE(
        std::string(reading.bytes.begin(), reading.bytes.end()).starts_with("SIP/2.0 200 OK\r\n"));
    EXPECT_NE(server.log().find("warning: the SIP echo cannot listen on " + address +
                                ":5060: Address already in use; it runs without that port\n"),
              std::string::npos)
        << server.log();
}

TEST(SipEchoProcess, AnExplicitPortInUseStopsTheStartAndAKeyFileTooShortToo) {
    const auto held = ListenOnLoopback(1);
    const auto port = LoopbackAddress::portOf(held.get());
    const auto outcome =
        ServerProcess::runToExit({"--listen", "127.0.0.1:0", "--sip-port", std::to_string(port)});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.log.find("the SIP echo cannot listen on 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << outcome.log;
    const auto keyless = ServerProcess::runToExit(
        {"--listen", "127.0.0.1:0", "--sip-port", "0", "--sip-token-key", "/nonexistent/key"});
    EXPECT_EQ(keyless.exitCode, 1);
    EXPECT_NE(keyless.log.find("cannot read the token key file"), std::string::npos) << keyless.log;
}

} // namespace
