#include "PingTraffic.h"
#include "SeenAddress.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <sstream>
#include <thread>

namespace {

using namespace PingTraffic;

// A request names one of the case's sinks (by index) plus an offset, or a fixed value (sink -1);
// the offset lets a case name values whose low 16 bits are a sink's port.
struct Request {
    int sink;
    std::int32_t value;
};
Request sink(int index, std::int32_t offset = 0) {
    return {index, offset};
}
Request fixed(std::int32_t value) {
    return {-1, value};
}

enum class Split { OneSegment, ByteByByte };

struct StreamCase {
    const char* name;
    std::vector<Request> requests;
    // How many bytes of one more request (for sink 1) are sent before end-of-stream, 0 to 3.
    std::size_t trailing;
    Split split;
    std::vector<std::size_t> expected; // ping datagrams per sink; the last sink is port 65535
    std::size_t invalid = 0;           // requests the server's log counts as naming no UDP port
};

constexpr int Sinks = 6;
constexpr int Port65535 = Sinks - 1;

// The peer connects from a loopback address of this process's own, and the sinks wait there: port
// 65535 on a shared address is held now and then by other suites running on this machine.
std::string addressOfThisProcess() {
    const auto pid = static_cast<unsigned>(::getpid());
    return "127.1." + std::to_string(pid / 254 % 256) + "." + std::to_string(1 + pid % 254);
}
const std::string PeerAddress = addressOfThisProcess();

// The server's log line about `peer`'s connection, once it is written; empty if none comes.
std::string logLineOf(const TcpPeer& peer, const ServerProcess& server) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(peer.descriptor(), reinterpret_cast<sockaddr*>(&local), &size);
    const std::string start = PeerAddress + ":" + std::to_string(ntohs(local.sin_port)) + " ";
    const auto giveUp = std::chrono::steady_clock::now() + ArrivalTimeout;
    do {
        std::istringstream lines(server.log());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(start)) {
                return line;
            }
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return {};
}

class ServerRequests : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new ServerProcess({"--burst", "100000", "--runs-per-minute", "60000",
                                    "--max-connections-per-source", "1000"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static ServerProcess* server;
};
ServerProcess* ServerRequests::server = nullptr;

TEST_F(ServerRequests, EachStreamPingsExactlyTheValidRequestedPortsAndWritesNothingBack) {
    const std::vector<StreamCase> cases{
        {"one request", {sink(0)}, 0, Split::OneSegment, {1, 0, 0, 0, 0, 0}},
        {"four in one segment",
         {sink(0), sink(1), sink(2), sink(3)},
         0,
         Split::OneSegment,
         {1, 1, 1, 1, 0, 0}},
        {"four byte by byte",
         {sink(3), sink(2), sink(1), sink(0)},
         0,
         Split::ByteByByte,
         {1, 1, 1, 1, 0, 0}},
        {"one port twice", {sink(1), sink(1)}, 0, Split::OneSegment, {0, 2, 0, 0, 0, 0}},
        {"zero requests", {}, 0, Split::OneSegment, {0, 0, 0, 0, 0, 0}},
        {"one trailing byte", {sink(0)}, 1, Split::OneSegment, {1, 0, 0, 0, 0, 0}},
        {"two trailing bytes", {sink(0)}, 2, Split::ByteByByte, {1, 0, 0, 0, 0, 0}},
        {"three trailing bytes", {sink(0)}, 3, Split::OneSegment, {1, 0, 0, 0, 0, 0}},
        {"out-of-range ports",
         {fixed(0), fixed(-1), fixed(65536), fixed(65535)},
         0,
         Split::OneSegment,
         {0, 0, 0, 0, 0, 1},
         3},
        {"values whose low 16 bits are a port",
         {sink(0, 65536), sink(1, -65536), sink(2, INT32_MIN), sink(3)},
         0,
         Split::OneSegment,
         {0, 0, 0, 1, 0, 0},
         3},
        {"more than the request limit",
         {sink(0), sink(1), sink(2), sink(3), sink(4)},
         0,
         Split::OneSegment,
         {1, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<UdpSink>> sinks;
        for (int i = 0; i < Port65535; ++i) {
            sinks.push_back(std::make_unique<UdpSink>(PeerAddress));
        }
        sinks.push_back(std::make_unique<UdpSink>(PeerAddress, 65535));

        std::vector<std::int32_t> ports;
        for (const auto& request : c.requests) {
            ports.push_back(request.sink < 0 ? request.value
                                             : sinks[request.sink]->port() + request.value);
        }
        Bytes stream = requestsFor(ports);
        // The trailing bytes start a request for sink 1: a server that pads them would ping it.
        const auto partial = EncodePingRequest(sinks[1]->port());
        stream.insert(stream.end(), partial.begin(), partial.begin() + c.trailing);

        TcpPeer peer(server->tcpPort(), PeerAddress);
        if (c.split == Split::OneSegment) {
            ASSERT_TRUE(peer.send(stream));
        } else {
            for (const auto byte : stream) {
                ASSERT_TRUE(peer.send(std::span(&byte, 1)));
                std::this_thread::sleep_for(2ms);
            }
        }
        peer.finish();

        for (int i = 0; i < Sinks; ++i) {
            const auto arrived = sinks[i]->receive(c.expected[i], ArrivalTimeout);
            EXPECT_EQ(arrived.size(), c.expected[i]) << "sink " << i;
            for (const auto& datagram : arrived) {
                EXPECT_EQ(datagram, PingDatagram) << "sink " << i;
            }
        }
        const auto reading = peer.readToEnd(ArrivalTimeout);
        EXPECT_TRUE(reading.bytes.empty()) << reading.bytes.size() << " bytes written back";
        EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
        // Out-of-range requests are the peer's mistake, not datagrams the system refused.
        const std::size_t datagrams =
            std::accumulate(c.expected.begin(), c.expected.end(), std::size_t{0});
        const std::string counts = "invalid=" + std::to_string(c.invalid) +
                                   " datagrams=" + std::to_string(datagrams) + " send-errors=0 ";
        const std::string line = logLineOf(peer, *server);
        EXPECT_NE(line.find(counts), std::string::npos) << line;
        std::this_thread::sleep_for(SilenceWindow);
        for (int i = 0; i < Sinks; ++i) {
            EXPECT_TRUE(sinks[i]->drain().empty()) << "extra datagrams at sink " << i;
        }
    }
}

TEST_F(ServerRequests, PingsGoToThePeersOwnAddressOnly) {
    // The same port on two loopback addresses: only the one the connection came from is pinged.
    const auto [peerSink, elsewhereSink] = sinksSharingAPort("127.0.0.2", "127.0.0.1");
    UdpSink& peerSide = *peerSink;
    UdpSink& elsewhere = *elsewhereSink;
    const auto reading = runTest(server->tcpPort(), {peerSide.port()}, "127.0.0.2");
    EXPECT_TRUE(reading.bytes.empty());
    EXPECT_TRUE(pingedOnce(peerSide));
    EXPECT_TRUE(staysSilent(elsewhere));
}

// Asked after the requests, the server writes back the address it saw, once; the question is no
// request, so four requests and the question are all served. A second question counts as a
// request that names no port.
TEST_F(ServerRequests, TellsTheAddressItSawToAPeerThatAsks) {
    const struct {
        const char* name;
        int requests;
        int questions;
        int invalid;
    } cases[] = {
        {"after one request", 1, 1, 0}, {"after four requests", 4, 1, 0}, {"asked twice", 1, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<UdpSink>> sinks;
        std::vector<std::int32_t> values;
        for (int i = 0; i < c.requests; ++i) {
            sinks.push_back(std::make_unique<UdpSink>(PeerAddress));
            values.push_back(sinks.back()->port());
        }
        values.insert(values.end(), c.questions, SeenAddressQuestion);
        TcpPeer peer(server->tcpPort(), PeerAddress);
        ASSERT_TRUE(peer.send(requestsFor(values)));
        peer.finish();
        for (const auto& sink : sinks) {
            EXPECT_TRUE(pingedOnce(*sink));
        }
        const auto reading = peer.readToEnd(ArrivalTimeout);
        EXPECT_EQ(textOf(reading.bytes), "PT-SEEN " + PeerAddress + "\n");
        const std::string counts = "requests=" + std::to_string(c.requests + c.invalid) +
                                   " invalid=" + std::to_string(c.invalid) + " ";
        const std::string line = logLineOf(peer, *server);
        EXPECT_NE(line.find(counts), std::string::npos) << line;
    }
}

} // namespace
