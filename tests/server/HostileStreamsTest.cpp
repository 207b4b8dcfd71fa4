// The server against streams no client of ours would send, against aborted connections, under a
// stop while it is busy, and a check of where every datagram it sends goes.
#include "Descriptor.h"
#include "DestinationRecorder.h"
#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "PingTraffic.h"
#include "ProxyHeaders.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace PingTraffic;

const std::vector<std::string> Unlimited{"--burst",
                                         "60000",
                                         "--runs-per-minute",
                                         "60000",
                                         "--max-connections-per-source",
                                         "100000",
                                         "--max-connections",
                                         "100000"};

// Random bytes, except that the last byte of each 4-byte unit is never 0: so no request names a
// real port, and no datagram lands on a socket of another test running meanwhile.
Bytes noise(std::size_t size, std::mt19937& random) {
    Bytes bytes(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 1 + byte(random) % 255 : byte(random));
    }
    return bytes;
}

// Connects from 127.0.0.1, writes `bytes` and resets the connection (close with a zero linger).
void writeThenReset(std::uint16_t port, const Bytes& bytes) {
    const LoopbackAddress server("127.0.0.1", port);
    const Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::connect(fd.get(), server.get(), server.size()), 0);
    if (!bytes.empty()) {
        EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    const linger abort{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

TEST(HostileStreams, GarbageAndAbortedConnectionsNeverStopTheServerNorMakeItWriteBack) {
    ServerProcess server(Unlimited);
    std::mt19937 random(6);
    // Megabytes of noise: read up to the request limit, then closed; nothing comes back.
    for (const std::size_t size : {std::size_t{3}, std::size_t{4096}, std::size_t{4} << 20}) {
        SCOPED_TRACE(size);
        TcpPeer peer(server.tcpPort());
        peer.send(noise(size, random));
        peer.finish();
        const auto reading = peer.readToEnd(ArrivalTimeout);
        EXPECT_TRUE(reading.bytes.empty());
        EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
    }
    // Resets at every point of a request: before it, inside it, right after it.
    UdpSink sink;
    const Bytes request = requestsFor({sink.port()});
    for (std::size_t cut = 0; cut <= request.size(); ++cut) {
        writeThenReset(server.tcpPort(), Bytes(request.begin(), request.begin() + cut));
    }
    // Only the last connection holds a whole request, and its reset may come before or after the
    // server has read it: at most one ping.
    EXPECT_LE(sink.receive(request.size() + 1, SilenceWindow).size(), 1u);
    // Many peers at once, each with noise of its own, some reset, some half-closed.
    std::vector<std::jthread> peers;
    for (int p = 0; p < 32; ++p) {
        peers.emplace_back([&server, p] {
            std::mt19937 own(static_cast<unsigned>(p));
            for (int run = 0; run < 20; ++run) {
                const Bytes stream = noise(own() % 64, own);
                if (run % 2 == 0) {
                    writeThenReset(server.tcpPort(), stream);
                } else {
                    TcpPeer peer(server.tcpPort());
                    peer.send(stream);
                    peer.finish();
                    EXPECT_TRUE(peer.readToEnd(ArrivalTimeout).bytes.empty());
                }
            }
        });
    }
    peers.clear();

    UdpSink after;
    runTest(server.tcpPort(), {after.port()});
    EXPECT_TRUE(pingedOnce(after)) << "the server no longer serves after hostile streams";
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);
}

TEST(HostileStreams, SigtermUnderLoadFinishesEveryAdmittedConnectionAndEachLogLine) {
    auto flags = Unlimited;
    // The long deadline keeps the connection opened before the load open across the signal.
    flags.insert(flags.end(),
                 {"--repeat", "2", "--repeat-gap-ms", "50", "--read-deadline-ms", "30000"});
    ServerProcess server(flags);
    const auto port = server.tcpPort();

    // The sinks take ports the system never hands out by itself, so no datagram another test
    // meant for a port the system had given it can arrive here.
    UdpSink lateSink("127.0.0.1", FreeUdpPort());
    // A connection admitted before the signal whose requests come after it is still served.
    TcpPeer late(port);
    ASSERT_TRUE(late.send(requestsFor({lateSink.port(), lateSink.port()})));

    std::atomic<int> finishedRuns{0};
    std::mutex incompleteMutex;
    std::vector<std::uint16_t> incompleteRuns; // the client port of each, as the log names it
    std::vector<std::jthread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([port, &finishedRuns, &incompleteMutex, &incompleteRuns] {
            UdpSink sink("127.0.0.1", FreeUdpPort());
            for (int run = 0; run < 2000; ++run) { // bounded: the stop comes long before
                std::optional<TcpPeer> peer;
                try {
                    peer.emplace(port);
                } catch (const std::system_error&) {
                    return; // no longer accepting
                }
                // A connection still queued when its listener closes is reset; the send that
                // meets the reset takes its error, and a read after it finds only an end.
                const bool sent = peer->send(requestsFor({sink.port(), sink.port(), sink.port()}));
                peer->finish();
                if (!sent || peer->readToEnd(ArrivalTimeout).end != TcpPeer::End::EndOfStream) {
                    continue; // refused or cut: this run has no claim on datagrams
                }
                // Served to the end: three requests, each pinged twice, all whole datagrams.
                const auto arrived = sink.receive(6, ArrivalTimeout);
                const bool whole =
                    arrived.size() == 6 && std::all_of(arrived.begin(), arrived.end(),
                                                       [](auto& d) { return d == PingDatagram; });
                if (whole) {
                    ++finishedRuns;
                } else {
                    const std::lock_guard lock(incompleteMutex);
                    incompleteRuns.push_back(LoopbackAddress::portOf(peer->descriptor()));
                }
            }
        });
    }
    const auto loaded = std::chrono::steady_clock::now() + 20s;
    while (finishedRuns < 40 && std::chrono::steady_clock::now() < loaded) {
        std::this_thread::sleep_for(5ms);
    }
    if (finishedRuns < 40) {
        server.stop(SIGKILL); // so the clients give up
        FAIL() << "the server never came under load";
    }
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    ASSERT_TRUE(refusesConnectionsSoon(port)) << "still accepting after the signal";
    ASSERT_TRUE(late.send(requestsFor({lateSink.port()})));
    late.finish();
    EXPECT_EQ(late.readToEnd(ArrivalTimeout).end, TcpPeer::End::EndOfStream);
    EXPECT_EQ(lateSink.receive(6, ArrivalTimeout).size(), 6u)
        << "a connection open at the signal was not served to its end";

    EXPECT_EQ(server.stop(), 0);
    clients.clear();
    // A datagram the server sent can still be lost on loopback when the whole suite loads it at
    // once; a run that missed some must then be one the server logs as sent in full.
    for (const std::uint16_t client : incompleteRuns) {
        EXPECT_NE(server.log().find("127.0.0.1:" + std::to_string(client) +
                                    " requests=3 invalid=0 datagrams=6 send-errors=0 "),
                  std::string::npos)
            << "a run served to its end missed datagrams the server did not send: " << client
            << "\n"
            << server.log();
    }

    std::istringstream log(server.log());
    std::string line;
    std::size_t lines = 0;
    std::string last;
    while (std::getline(log, line)) {
        ++lines;
        last = line;
        EXPECT_TRUE(line.find(" closed: ") != std::string::npos || line.starts_with("stopped: "))
            << "a broken log line: " << line;
    }
    EXPECT_TRUE(last.starts_with("stopped: ")) << "the summary is not the last line";
    std::cout << finishedRuns << " runs served to their end around SIGTERM, " << lines
              << " log lines" << std::endl;
}

// Three kinds of peers: plain clients; balancers in the trusted range, whose PROXY headers name
// the clients to ping; and plain clients that put a PROXY header naming another address first,
// which the server must take for request bytes. Every datagram must go to the client a trusted
// header named, or else to the TCP peer itself.
TEST(HostileStreams, NoDatagramGoesToAnAddressOtherThanTheRequestingPeers) {
    auto arguments = Unlimited;
    arguments.insert(arguments.end(), {"--proxy-from", "127.0.3.0/24"});
    ServerProcess server(arguments);
    DestinationRecorder recorder;
    // Read while the peers run, so the socket's receive queue never overflows.
    std::vector<DestinationRecorder::Arrival> arrivals;
    std::atomic<bool> peersDone{false};
    std::jthread reader([&] {
        while (!peersDone) {
            auto more = recorder.receive(SIZE_MAX, 50ms);
            arrivals.insert(arrivals.end(), more.begin(), more.end());
        }
        auto last = recorder.receive(SIZE_MAX, SilenceWindow);
        arrivals.insert(arrivals.end(), last.begin(), last.end());
    });
    std::map<std::string, std::size_t> asked;
    std::mutex askedMutex;
    std::vector<std::jthread> peers;
    for (int p = 0; p < 24; ++p) {
        const bool balancer = p >= 16;
        const bool forgesHeader = p >= 12 && !balancer;
        const std::string number = std::to_string(1 + p);
        const std::string source = (balancer ? "127.0.3." : "127.0.2.") + number;
        // Whom the datagrams are for: the client a trusted header names, else the TCP peer.
        const std::string client = balancer ? "127.0.4." + number : source;
        const auto header = p % 2 == 0 ? ProxyHeaders::v1 : ProxyHeaders::v2;
        const Bytes opening =
            balancer || forgesHeader
                ? header(ProxyHeaders::endpoint(balancer ? client : "127.0.5." + number, 40000),
                         ProxyHeaders::endpoint("127.0.0.1", server.tcpPort()))
                : Bytes{};
        peers.emplace_back([&, source, client, opening, forgesHeader, p] {
            std::mt19937 own(static_cast<unsigned>(p));
            for (int run = 0; run < 25; ++run) {
                // The recorder's port among values that are no port (none that another test
                // could be listening on).
                std::vector<std::int32_t> ports;
                std::size_t valid = 0;
                for (unsigned i = own() % 5; i > 0; --i) {
                    const std::int32_t choice[] = {recorder.port(), 0, -1, 65536 + recorder.port(),
                                                   static_cast<std::int32_t>(own() | 0x80000000u)};
                    ports.push_back(choice[own() % 5]);
                    valid += ports.back() == recorder.port() ? 1 : 0;
                }
                Bytes stream = opening;
                const Bytes requests = requestsFor(ports);
                stream.insert(stream.end(), requests.begin(), requests.end());
                TcpPeer peer(server.tcpPort(), source);
                peer.send(stream);
                peer.finish();
                peer.readToEnd(ArrivalTimeout);
                const std::lock_guard lock(askedMutex);
                // A forged header's bytes use up the requests a connection may make.
                asked[client] += forgesHeader ? 0 : valid;
            }
        });
    }
    peers.clear();
    peersDone = true;
    reader.join();

    std::map<std::string, std::size_t> received;
    for (const auto& arrival : arrivals) {
        EXPECT_EQ(arrival.bytes, PingDatagram);
        ++received[arrival.destination];
    }
    std::erase_if(asked, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(received, asked) << "datagrams went elsewhere than to the requesting addresses";
    std::cout << arrivals.size() << " datagrams, each to the address that asked for it"
              << std::endl;
}

} // namespace
