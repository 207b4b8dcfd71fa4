#include "MetricsEndpoint.h"

#include "Descriptor.h"
#include "ProgramRun.h"
#include "TcpPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Some of everything, so a scrape has counts to show.
void bumpSome(Metrics& metrics) {
    for (int i = 0; i < 3; ++i) {
        metrics.connectionAccepted();
    }
    metrics.connectionRefused(CloseReason::RefusedTotalLimit);
    ConnectionRecord record;
    record.requests = 4;
    record.datagramsSent = 4;
    metrics.connectionClosed(record, 20ms);
    metrics.connectionRefused(CloseReason::BadProxyHeader);
}

constexpr int CurlTimedOut = 28;

std::string urlOf(const std::string& host, std::uint16_t port, const std::string& path) {
    return "http://" + host + ":" + std::to_string(port) + path;
}

// curl's reply: the status and headers (-D -) and then the body on standard output.
struct Scrape {
    int curlExit;
    int status;
    std::string headers;
    std::string body;
};

Scrape scrape(const std::string& url, const std::vector<std::string>& options = {},
              int seconds = 10) {
    std::vector<std::string> command{"curl",
                                     "--silent",
                                     "--show-error",
                                     "--max-time",
                                     std::to_string(seconds),
                                     "--path-as-is",
                                     "--dump-header",
                                     "-"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(url);
    const auto run = ProgramRun::run(command);
    Scrape result{run.exitCode, 0, {}, {}};
    const auto end = run.output.find("\r\n\r\n");
    if (end != std::string::npos) {
        result.headers = run.output.substr(0, end + 2);
        result.body = run.output.substr(end + 4);
        result.status = std::stoi(result.headers.substr(result.headers.find(' ') + 1));
    }
    return result;
}

class MetricsEndpointTest : public ::testing::Test {
protected:
    std::uint16_t startOn(const std::string& address, MetricsEndpointLimits limits = {}) {
        endpoint = std::make_unique<MetricsEndpoint>(metrics, limits);
        std::string failure;
        if (!endpoint->start({asio::ip::make_address(address), 0}, failure)) {
            throw std::runtime_error(failure);
        }
        return endpoint->port();
    }

    Metrics metrics;
    std::unique_ptr<MetricsEndpoint> endpoint;
};

TEST_F(MetricsEndpointTest, ServesTheCountsToCurl) {
    bumpSome(metrics);
    const auto port = startOn("127.0.0.1");
    const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"));
    ASSERT_EQ(reply.curlExit, 0);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos)
        << reply.headers;
    EXPECT_EQ(reply.body, metrics.render());
    for (const char* line :
         {"port_test_server_connections_accepted_total 3\n",
          "port_test_server_connections_open 0\n", "port_test_server_requests_total 4\n",
          "port_test_server_bad_proxy_headers_total 1\n"}) {
        EXPECT_NE(reply.body.find(line), std::string::npos) << line;
    }
}

TEST_F(MetricsEndpointTest, ServesOnIPv6Loopback) {
    const auto port = startOn("::1");
    const auto reply = scrape(urlOf("[::1]", port, "/metrics"), {"--globoff"});
    ASSERT_EQ(reply.curlExit, 0);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, metrics.render());
}

// Prometheus's own checker reads the scrape: the format and its naming rules hold, with fresh
// counts and with counts in every metric.
TEST_F(MetricsEndpointTest, ScrapesPassPromtoolCheckMetrics) {
    const auto port = startOn("127.0.0.1");
    for (const bool bumped : {false, true}) {
        if (bumped) {
            bumpSome(metrics);
        }
        const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"));
        ASSERT_EQ(reply.status, 200);
        const auto check = ProgramRun::run({"promtool", "check", "metrics"}, reply.body);
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
        EXPECT_EQ(check.output + check.errors, "");
    }
}

TEST_F(MetricsEndpointTest, AnythingButGetMetricsIsNotFound) {
    const auto port = startOn("127.0.0.1");
    const std::vector<std::pair<std::string, std::vector<std::string>>> requests{
        {"/", {}},
        {"/metrics/", {}},
        {"/metricsx", {}},
        {"/Metrics", {}},
        {"/metrics/../metrics", {}},
        {"/favicon.ico", {}},
        {"/metrics", {"--request", "POST", "--data", "x=1"}},
        {"/metrics", {"--request", "PUT", "--data", "x"}},
        {"/metrics", {"--request", "DELETE"}},
        {"/metrics/", {"--head"}},
    };
    for (const auto& [path, options] : requests) {
        const auto reply = scrape(urlOf("127.0.0.1", port, path), options);
        EXPECT_EQ(reply.status, 404) << path << " " << testing::PrintToString(options);
        EXPECT_EQ(reply.body.find("port_test_server_"), std::string::npos) << path;
    }
    EXPECT_EQ(scrape(urlOf("127.0.0.1", port, "/metrics")).status, 200);
}

// A monitor's probe may ask with HEAD: the same answer, without the body.
TEST_F(MetricsEndpointTest, HeadMetricsIsAnsweredLikeGetWithoutTheBody) {
    const auto port = startOn("127.0.0.1");
    const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"), {"--head"});
    ASSERT_EQ(reply.curlExit, 0);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos)
        << reply.headers;
    // The length of the body a GET gets, and none of it.
    EXPECT_NE(reply.headers.find("Content-Length: " + std::to_string(metrics.render().size())),
              std::string::npos)
        << reply.headers;
    EXPECT_EQ(reply.body.find("port_test_server_"), std::string::npos) << reply.body;
}

// Like the main listener's [::], the IPv6 any-address serves IPv4 peers too.
TEST_F(MetricsEndpointTest, TheIPv6AnyAddressServesIPv4PeersToo) {
    const auto port = startOn("::");
    for (const std::string host : {"127.0.0.1", "[::1]"}) {
        const auto reply = scrape(urlOf(host, port, "/metrics"), {"--globoff"});
        EXPECT_EQ(reply.status, 200) << host;
        EXPECT_EQ(reply.body, metrics.render()) << host;
    }
}

TEST_F(MetricsEndpointTest, RefusesARequestLargerThanItsLimit) {
    const auto port = startOn("127.0.0.1", {.requestBytes = 8 * 1024});
    const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"),
                              {"--header", "X-Big: " + std::string(16 * 1024, 'a')});
    EXPECT_EQ(reply.status, 431) << reply.headers;
    EXPECT_EQ(reply.body.find("port_test_server_"), std::string::npos);
    EXPECT_EQ(scrape(urlOf("127.0.0.1", port, "/metrics")).status, 200);
}

TEST_F(MetricsEndpointTest, HoldsNoMoreConnectionsThanItsLimit) {
    const auto port = startOn("127.0.0.1", {.connections = 2});
    std::vector<std::unique_ptr<TcpPeer>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<TcpPeer>(port));
    }
    // The third waits unserved, in the system's backlog, while the two hold their slots.
    const auto waiting = scrape(urlOf("127.0.0.1", port, "/metrics"), {}, 2);
    EXPECT_EQ(waiting.curlExit, CurlTimedOut);
    EXPECT_EQ(waiting.status, 0);

    idle.clear();
    // The freed slots come back once the endpoint has seen the closes; wait for that, bounded.
    Scrape later{};
    for (int attempt = 0; attempt < 50 && later.status != 200; ++attempt) {
        later = scrape(urlOf("127.0.0.1", port, "/metrics"));
    }
    EXPECT_EQ(later.status, 200);
}

// Once a connection has ended, its descriptor's number may go to any other socket of the process
// (a client's connection, say), which the ended one's time limit must leave alone.
TEST_F(MetricsEndpointTest, AnEndedConnectionsTimeLimitLeavesOtherSocketsAlone) {
    constexpr auto RequestTime = 300ms;
    const auto port = startOn("127.0.0.1", {.requestTime = RequestTime});
    ASSERT_EQ(scrape(urlOf("127.0.0.1", port, "/metrics")).status, 200);
    // Time for the library to close its end; the sockets made now take the lowest free numbers.
    std::this_thread::sleep_for(100ms);
    std::vector<std::array<Descriptor, 2>> pairs(8);
    for (auto& ends : pairs) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ends = {Descriptor(fds[0]), Descriptor(fds[1])};
    }
    std::this_thread::sleep_for(3 * RequestTime);
    for (const auto& ends : pairs) {
        EXPECT_EQ(::send(ends[0].get(), "x", 1, MSG_NOSIGNAL), 1)
            << "socket " << ends[0].get() << " was shut";
    }
}

TEST_F(MetricsEndpointTest, ClosesAnIdleConnectionAfterItsTimeout) {
    const auto port = startOn("127.0.0.1", {.idleTimeout = 1s});
    TcpPeer silent(port);
    // Ten times the timeout: without it the connection would stay open all along.
    const auto reading = silent.readToEnd(10s);
    EXPECT_NE(reading.end, TcpPeer::End::StillOpen);
}

// A client that writes a byte now and then is never idle, yet it must not hold a slot for
// longer than a request's time.
TEST_F(MetricsEndpointTest, ATricklingClientIsEndedAtTheRequestTimeLimit) {
    constexpr auto RequestTime = 1000ms;
    // The limit, and the time a loaded machine takes to end the connection and serve the scrape.
    constexpr int ScrapeSeconds = 5;
    const auto port = startOn("127.0.0.1", {.connections = 1, .requestTime = RequestTime});
    TcpPeer trickler(port);
    std::atomic<bool> ended{false};
    std::jthread trickle([&](std::stop_token stop) {
        const std::string request = "GET /metrics HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
        for (const char byte : request) {
            const std::uint8_t one = static_cast<std::uint8_t>(byte);
            if (stop.stop_requested() || !trickler.send({&one, 1})) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        ended = true;
    });
    // It holds the only slot until the limit ends it.
    const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"), {}, ScrapeSeconds);
    EXPECT_EQ(reply.status, 200) << "the trickling client held the endpoint";
    EXPECT_NE(trickler.readToEnd(2000ms).end, TcpPeer::End::StillOpen);
    trickle.request_stop();
}

TEST_F(MetricsEndpointTest, OneAddressCannotTakeEverySlot) {
    const auto port = startOn("127.0.0.1", {.connections = 4, .connectionsPerAddress = 2});
    std::vector<std::unique_ptr<TcpPeer>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<TcpPeer>(port));
    }
    TcpPeer third(port);
    EXPECT_NE(third.readToEnd(2000ms).end, TcpPeer::End::StillOpen)
        << "a third connection from one address was held";
    const auto reply = scrape(urlOf("127.0.0.1", port, "/metrics"), {"--interface", "127.0.0.2"});
    EXPECT_EQ(reply.status, 200) << "another address was not served";
}

TEST_F(MetricsEndpointTest, StoppingEndsOpenConnectionsAtOnce) {
    // The library's own idle timeout (10 s) is far beyond the bound, so a stop that waited for
    // it would show; the bound is the time a loaded machine takes to end a thread.
    constexpr auto StopBound = 1000ms;
    const auto port = startOn("127.0.0.1");
    // Every slot taken (the library then stops watching its listening socket), four addresses
    // holding four each.
    std::vector<std::unique_ptr<TcpPeer>> open;
    for (int i = 0; i < 16; ++i) {
        open.push_back(std::make_unique<TcpPeer>(port, "127.0.0." + std::to_string(1 + i / 4)));
        const std::string start = "GET /metrics HTTP/1.1\r\n";
        open.back()->send({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
    }
    // Time for the library's thread to take them from the backlog.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    endpoint.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, StopBound)
        << "the stop waited for open connections";
}

TEST_F(MetricsEndpointTest, SaysWhyItCannotListen) {
    const auto port = startOn("127.0.0.1");
    MetricsEndpoint second(metrics);
    std::string failure;
    EXPECT_FALSE(second.start({asio::ip::make_address("127.0.0.1"), port}, failure));
    EXPECT_NE(failure.find("cannot serve metrics on 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("in use"), std::string::npos) << failure;
}

} // namespace
