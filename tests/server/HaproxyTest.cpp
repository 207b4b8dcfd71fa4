// Debian's haproxy in front of plain loopback listeners that stand where port-test-server
// backends will: what it passes on must start with a PROXY header our reader accepts, naming the
// client, and then carry the client's bytes unchanged.
#include "Descriptor.h"
#include "HaproxyProcess.h"
#include "LoopbackAddress.h"
#include "PingTraffic.h"
#include "ProxyHeader.h"
#include "TcpPeer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;
using PingTraffic::requestsFor;

constexpr auto StreamTimeout = 20s;
const std::string Frontend = "127.0.0.2";
const std::string Client = "127.0.0.5";

Descriptor boundSocket(const std::string& address) {
    const LoopbackAddress at(address, 0);
    Descriptor fd(::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), at.get(), at.size()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot bind " + address);
    }
    return fd;
}

// Stands where a backend server would: accepts connections and keeps each one's bytes to its end.
class BackendStandIn {
public:
    explicit BackendStandIn(const std::string& address)
        : fd(boundSocket(address)) {
        if (::listen(fd.get(), 16) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot listen");
        }
    }
    std::uint16_t port() const { return LoopbackAddress::portOf(fd.get()); }
    int listener() const { return fd.get(); }

private:
    Descriptor fd;
};

Bytes readToEnd(int connection) {
    Bytes bytes;
    while (true) {
        pollfd waitFor{connection, POLLIN, 0};
        if (::poll(&waitFor, 1,
                   static_cast<int>(std::chrono::milliseconds(StreamTimeout).count())) <= 0) {
            return bytes;
        }
        std::uint8_t chunk[1024];
        const ssize_t size = ::recv(connection, chunk, sizeof chunk, 0);
        if (size <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + size);
    }
}

struct Stream {
    std::size_t standIn;
    Bytes bytes;
};

// The next connection that reaches any of the stand-ins, read to its end.
std::optional<Stream> nextStream(const std::vector<const BackendStandIn*>& standIns) {
    std::vector<pollfd> waitFor;
    for (const auto* standIn : standIns) {
        waitFor.push_back({standIn->listener(), POLLIN, 0});
    }
    const auto timeout = std::chrono::milliseconds(StreamTimeout).count();
    if (::poll(waitFor.data(), waitFor.size(), static_cast<int>(timeout)) <= 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < waitFor.size(); ++i) {
        if (waitFor[i].revents != 0) {
            const Descriptor connection(::accept4(waitFor[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                return std::nullopt;
            }
            return Stream{i, readToEnd(connection.get())};
        }
    }
    return std::nullopt;
}

HaproxyProcess::Config configFor(const std::vector<const BackendStandIn*>& standIns,
                                 HaproxyProcess::SendProxy version) {
    HaproxyProcess::Config config;
    config.frontendAddress = Frontend;
    config.frontendPort = LoopbackAddress::freeTcpPort(Frontend);
    const std::vector<std::string> addresses{"127.0.0.3", "127.0.0.4"};
    for (std::size_t i = 0; i < standIns.size(); ++i) {
        config.backends.push_back({addresses[i], standIns[i]->port()});
    }
    config.sendProxy = version;
    return config;
}

class HaproxyTest : public ::testing::TestWithParam<HaproxyProcess::SendProxy> {};

// Also for a client on IPv6 while the balancer reaches its backends on IPv4: the header names the
// IPv6 client all the same.
TEST_P(HaproxyTest, PassesTheClientsStreamBehindAHeaderNamingTheClient) {
    struct Side {
        std::string frontend;
        std::string client;
    };
    for (const auto& [frontend, client] : {Side{Frontend, Client}, Side{"::1", "::1"}}) {
        SCOPED_TRACE("client " + client);
        const BackendStandIn standIn("127.0.0.3");
        auto config = configFor({&standIn}, GetParam());
        config.frontendAddress = frontend;
        config.frontendPort = LoopbackAddress::freeTcpPort(frontend);
        const HaproxyProcess haproxy(config);
        TcpPeer peer(config.frontendPort, client, frontend);
        const Bytes requests = requestsFor({5060, 5061, 5062});
        ASSERT_TRUE(peer.send(requests));
        peer.finish();

        const auto stream = nextStream({&standIn});
        ASSERT_TRUE(stream.has_value()) << haproxy.log();
        const auto header = readProxyHeader(stream->bytes);
        ASSERT_EQ(header.verdict, ProxyHeader::Verdict::Proxied) << header.error;
        EXPECT_EQ(header.source.address(), asio::ip::make_address(client));
        EXPECT_EQ(Bytes(stream->bytes.begin() + static_cast<std::ptrdiff_t>(header.size),
                        stream->bytes.end()),
                  requests);
    }
}

// One connection from each of `sources` in turn, through a balancer with `balance` in front of
// two stand-ins: which stand-in each reached, checking on the way that its header named it.
std::vector<std::size_t> backendsReached(HaproxyProcess::SendProxy version,
                                         const std::string& balance,
                                         const std::vector<std::string>& sources) {
    const BackendStandIn first("127.0.0.3");
    const BackendStandIn second("127.0.0.4");
    auto config = configFor({&first, &second}, version);
    config.balance = balance;
    const HaproxyProcess haproxy(config);
    std::vector<std::size_t> reached;
    for (const auto& source : sources) {
        {
            TcpPeer client(config.frontendPort, source, Frontend);
            EXPECT_TRUE(client.send(requestsFor({5060})));
            client.finish();
        }
        const auto stream = nextStream({&first, &second});
        if (!stream) {
            ADD_FAILURE() << "nothing reached a backend from " << source << "\n" << haproxy.log();
            return reached;
        }
        EXPECT_EQ(readProxyHeader(stream->bytes).source.address(), asio::ip::make_address(source));
        reached.push_back(stream->standIn);
    }
    return reached;
}

bool allTheSame(const std::vector<std::size_t>& reached) {
    return std::adjacent_find(reached.begin(), reached.end(), std::not_equal_to<>()) ==
           reached.end();
}

// With `balance source` every connection of one client address goes to the same backend, so
// that backend's per-source limits see all of the client's runs.
TEST_P(HaproxyTest, SendsEveryConnectionOfOneSourceToOneBackend) {
    const auto reached = backendsReached(GetParam(), "source", std::vector<std::string>(6, Client));
    EXPECT_EQ(reached.size(), 6u);
    EXPECT_TRUE(allTheSame(reached)) << testing::PrintToString(reached);
}

// Hashing the source's prefix instead of its whole address keeps every address of one prefix on
// one backend, as the server counts its per-source limits by prefix.
TEST_P(HaproxyTest, HashingASourcePrefixSendsItsAddressesToOneBackend) {
    std::vector<std::string> sources;
    for (int host = 5; host <= 12; ++host) {
        sources.push_back("127.0.0." + std::to_string(host));
    }
    const auto reached = backendsReached(GetParam(), "hash src,ipmask(24,64)", sources);
    EXPECT_EQ(reached.size(), sources.size());
    EXPECT_TRUE(allTheSame(reached)) << testing::PrintToString(reached);
}

INSTANTIATE_TEST_SUITE_P(SendProxy, HaproxyTest,
                         ::testing::Values(HaproxyProcess::SendProxy::Version1,
                                           HaproxyProcess::SendProxy::Version2),
                         [](const auto& info) {
                             return info.param == HaproxyProcess::SendProxy::Version1 ? "v1" : "v2";
                         });

// haproxy's health checks with check-send-proxy: in version 2 they carry a LOCAL command (the
// balancer's own connection, to be closed unserved); in version 1 they name the balancer's own
// check connection as if it were a client. Neither sends a request.
TEST(HaproxyHealthChecks, CarryALocalCommandInVersion2AndTheBalancersAddressInVersion1) {
    struct Case {
        HaproxyProcess::SendProxy version;
        ProxyHeader::Verdict verdict;
    };
    for (const auto& [version, verdict] :
         {Case{HaproxyProcess::SendProxy::Version2, ProxyHeader::Verdict::Local},
          Case{HaproxyProcess::SendProxy::Version1, ProxyHeader::Verdict::Proxied}}) {
        const BackendStandIn standIn("127.0.0.3");
        auto config = configFor({&standIn}, version);
        config.healthChecks = true;
        const HaproxyProcess haproxy(config);
        const auto check = nextStream({&standIn});
        ASSERT_TRUE(check.has_value()) << haproxy.log();
        const auto header = readProxyHeader(check->bytes);
        EXPECT_EQ(header.verdict, verdict) << header.error;
        EXPECT_EQ(header.size, check->bytes.size()) << "a health check sends no requests";
        if (verdict == ProxyHeader::Verdict::Proxied) {
            EXPECT_TRUE(header.source.address().is_loopback()) << header.source;
            EXPECT_NE(header.source.address(), asio::ip::make_address(Client)) << header.source;
        }
    }
}

} // namespace
