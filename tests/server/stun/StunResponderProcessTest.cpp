// The real server with --stun on two loopback addresses: what arrives where, and from where, for
// each kind of request, and that no answer is ever larger than what caused it.
#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "ProgramRun.h"
#include "ServerProcess.h"
#include "StunBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

using namespace StunBytes;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Three distinct loopback addresses, so that the address an answer comes from shows which socket
// sent it. Linux lets a program bind them without setting them up.
const std::string First = "127.0.0.2";
const std::string Second = "127.0.0.3";
const std::string Client = "127.0.0.1";
// Long enough for a loaded machine; waited in full only where nothing must arrive, and there the
// test sends a request that does get an answer after it, so an answer that was never coming is
// told from one that is slow.
constexpr auto ArrivalTimeout = 5000ms;

struct Arrival {
    Bytes bytes;
    // Written as address:port, the form StunServer::place gives, so the two compare as strings.
    std::string from;
};

// A UDP socket on the client's address that sends and receives one datagram at a time.
class Peer {
public:
    Peer()
        : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // Port 0 lets the system choose, so two peers in one test get different ports.
        const LoopbackAddress here(Client, 0);
        if (fd < 0 || ::bind(fd, here.get(), here.size()) != 0) {
            throw std::runtime_error("cannot bind a UDP socket on " + Client);
        }
    }
    ~Peer() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::uint16_t port() const { return LoopbackAddress::portOf(fd); }

    void send(const std::string& address, std::uint16_t toPort, const Bytes& bytes) const {
        const LoopbackAddress to(address, toPort);
        ::sendto(fd, bytes.data(), bytes.size(), 0, to.get(), to.size());
    }

    std::optional<Arrival> receive(std::chrono::milliseconds timeout = ArrivalTimeout) const {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        // A longer datagram would be cut to this size. The largest request expected to get an
        // answer here has 20 + 4 + 1200 = 1224 bytes, and its answer may not be longer.
        Bytes bytes(2048);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto size = ::recvfrom(fd, bytes.data(), bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // recvfrom gives -1 on an error, which becomes an empty datagram here rather than a huge
        // size.
        bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return Arrival{bytes, std::string(text) + ":" + std::to_string(ntohs(from.sin_port))};
    }

private:
    int fd;
};

// The server with STUN on two addresses and two ports, four places in all; alternate picks the
// second port.
class StunServer {
public:
    explicit StunServer(const std::vector<std::string>& more = {})
        : ports(FreeUdpPortRange(2))
        , process(arguments(more)) {}

    std::uint16_t port(bool alternate = false) const { return ports[alternate ? 1 : 0]; }
    std::string place(const std::string& address, bool alternate) const {
        return address + ":" + std::to_string(port(alternate));
    }
    ServerProcess& server() { return process; }

private:
    std::vector<std::string> arguments(const std::vector<std::string>& more) const {
        std::vector<std::string> all{"--stun",
                                     First,
                                     "--stun-second-address",
                                     Second,
                                     "--stun-port",
                                     std::to_string(ports[0]),
                                     "--stun-alternate-port",
                                     std::to_string(ports[1])};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Declared before process, whose initialiser calls arguments() and reads the ports there; the
    // other way round they would not exist yet.
    std::vector<std::uint16_t> ports;
    ServerProcess process;
};

// A request that does get an answer, with another transaction id, to tell silence from delay.
const Bytes Follower = message(BindingRequest, {padding(80)}, MagicCookie, 100);

struct Case {
    std::string name;
    Bytes request;
    // Where it is sent, and where its answer comes from (none: it gets none), and whether that
    // answer goes to the port RESPONSE-PORT names.
    bool toSecond, toAlternate;
    // The first value is true for the second address, the second for the alternate port: {{false,
    // true}} is the first address on the alternate port.
    std::optional<std::pair<bool, bool>> answerFrom;
    std::uint16_t answerType = BindingSuccess;
    // Such a row leaves request empty, as the port it must name is known only once the second peer
    // is bound.
    bool toOtherPort = false;
};

// Names the case in CTest's list instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class StunResponderProcessTest : public testing::TestWithParam<Case> {};

TEST_P(StunResponderProcessTest, AnswersAtOnceFromWhereAskedAndNeverLarger) {
    const Case& c = GetParam();
    StunServer stun;
    Peer peer;
    Peer other;
    // A local copy, because one row has its request built here; the size and transaction checks
    // below must use what was really sent, not c.request.
    Bytes request = c.request;
    if (c.toOtherPort) {
        request = message(BindingRequest, {responsePort(other.port()), padding(80)});
    }
    peer.send(c.toSecond ? Second : First, stun.port(c.toAlternate), request);
    const Peer& receiver = c.toOtherPort ? other : peer;
    if (!c.answerFrom) {
        // The rows without an answer send to this same place, so the follower goes out behind
        // their request. Byte 8 is the first of the transaction id and is 100 in the follower's
        // answer; another value there means the earlier request was answered.
        peer.send(First, stun.port(), Follower);
        const auto arrival = peer.receive();
        ASSERT_TRUE(arrival);
        EXPECT_EQ(arrival->bytes.at(8), 100) << "the unanswerable request got an answer";
        return;
    }
    const auto arrival = receiver.receive();
    ASSERT_TRUE(arrival);
    EXPECT_LE(arrival->bytes.size(), request.size());
    EXPECT_EQ(get16(arrival->bytes, 0), c.answerType);
    EXPECT_EQ(arrival->from,
              stun.place(c.answerFrom->first ? Second : First, c.answerFrom->second));
    EXPECT_TRUE(std::equal(request.begin() + 8, request.begin() + 20, arrival->bytes.begin() + 8));
}

// After the request come where it is sent (second address, alternate port) and where the answer
// comes from, as the same pair. In "change the address" the request goes to {true, true}; the
// address flips and the port stays, so the answer comes from {false, true}. The last row's request
// has 20 + 4 + 2100 = 2124 bytes.
INSTANTIATE_TEST_SUITE_P(
    Requests, StunResponderProcessTest,
    testing::Values(
        Case{"plain", message(BindingRequest, {padding(80)}), false, false, {{false, false}}},
        Case{"on the second address",
             message(BindingRequest, {padding(80)}),
             true,
             true,
             {{true, true}}},
        Case{"change both",
             message(BindingRequest, {changeRequest(true, true), padding(80)}),
             false,
             false,
             {{true, true}}},
        Case{"change the port",
             message(BindingRequest, {changeRequest(false, true), padding(80)}),
             false,
             false,
             {{false, true}}},
        Case{"change the address",
             message(BindingRequest, {changeRequest(true, false), padding(80)}),
             true,
             true,
             {{false, true}}},
        Case{"to another port", {}, false, false, {{false, false}}, BindingSuccess, true},
        Case{"a big padding",
             message(BindingRequest, {padding(1200)}),
             false,
             false,
             {{false, false}}},
        Case{"an unknown attribute",
             message(BindingRequest, {{0x7001, {0, 0, 0, 0}}, padding(40)}),
             false,
             false,
             {{false, false}},
             BindingError},
        Case{"a bare header", message(BindingRequest), false, false, std::nullopt},
        Case{"no magic cookie", message(BindingRequest, {padding(80)}, 0), false, false,
             std::nullopt},
        Case{"an answer", message(BindingSuccess, {padding(80)}), false, false, std::nullopt},
        Case{"junk", Bytes(64, 0xFF), false, false, std::nullopt},
        Case{"too long to be whole", message(BindingRequest, {padding(2100)}), false, false,
             std::nullopt}),
    [](const auto& info) {
        std::string name;
        for (char ch : info.param.name) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Requests beyond a source's burst are dropped, counted, and the bytes sent never exceed the
// bytes received.
TEST(StunResponderLimits, DropsWhatIsBeyondTheSourceBurstAndCountsIt) {
    const std::string metricsAddress = "127.0.0.7";
    const auto metricsPort = LoopbackAddress::freeTcpPort(metricsAddress);
    // A burst of 5 with one more a minute: the eight requests below go out at once, so 5 are
    // answered and 3 dropped before the allowance grows again.
    StunServer stun({"--stun-burst", "5", "--stun-per-minute", "1", "--metrics",
                     metricsAddress + ":" + std::to_string(metricsPort)});
    Peer peer;
    for (std::uint8_t i = 0; i < 8; ++i) {
        peer.send(First, stun.port(), message(BindingRequest, {padding(80)}, MagicCookie, i));
    }
    unsigned answers = 0;
    // Waits long for the five that must come, then 300 ms for a sixth that must not; the first
    // wait that runs out ends the count.
    while (peer.receive(answers < 5 ? ArrivalTimeout : 300ms)) {
        ++answers;
    }
    EXPECT_EQ(answers, 5u);
    const auto scrape = ProgramRun::run(
        {"curl", "--silent", "--show-error", "--fail", "--max-time", "10",
         "http://" + metricsAddress + ":" + std::to_string(metricsPort) + "/metrics"});
    ASSERT_EQ(scrape.exitCode, 0) << scrape.errors;
    // The leading line break and the trailing space match a whole sample name at the start of a
    // line, so # HELP and # TYPE lines and longer names are passed over.
    const auto count = [&](const std::string& name) {
        const auto at = scrape.output.find("\nport_test_server_" + name + " ");
        // 19 is the line break, the 17 characters of the prefix and the space after the name. For
        // stun_answers_total, 18 characters, the number starts 37 past the match. A missing
        // counter gives -1.
        return at == std::string::npos ? -1
                                       : std::stoll(scrape.output.substr(at + name.size() + 19));
    };
    EXPECT_EQ(count("stun_datagrams_total"), 8);
    EXPECT_EQ(count("stun_answers_total"), 5);
    EXPECT_EQ(count("stun_rate_limited_total"), 3);
    EXPECT_LE(count("stun_sent_bytes_total"), count("stun_received_bytes_total"));
    // Without this, the check above would also pass with a sent counter that is missing (-1) or
    // still 0.
    EXPECT_GT(count("stun_sent_bytes_total"), 0);
}

// The address is one reserved for documentation, which no interface should carry, so it cannot be
// bound. The server must then end with code 1 and name the address and port instead of running on
// without STUN.
TEST(StunResponderLimits, SaysWhichAddressItCannotAnswerOn) {
    const auto outcome = ServerProcess::runToExit(
        {"--listen", "127.0.0.1:0", "--stun", "192.0.2.1", "--stun-port", "0"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.log.find("cannot answer STUN on 192.0.2.1:0"), std::string::npos)
        << outcome.log;
}

} // namespace
