#pragma once

#include "RefusalNotice.h"
#include "TestReport.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PingListener;

// What one run found. When the server refused the run, could not be reached or the run was
// interrupted, the ports it bound and that did not pass are NotTested, so the caller may make
// the run again.
struct RunResult {
    std::vector<PortResult> ports; // in the order given
    std::optional<RefusalNotice> refusal;
    std::optional<std::string> unreachable; // why the connection could not be made
};

// The most ping requests the test server serves on one connection.
inline constexpr std::size_t MaxPortsPerRun = 4;

// The time a connection attempt may take. The desktop tool waits for the system's own limit,
// minutes; a script or a monitoring check must end sooner.
inline constexpr std::chrono::seconds ConnectLimit{10};

// One run, as the desktop tool makes it, in an io_context that other runs share: binds a
// listener per port on every local address of the server's family, then opens one connection to
// the server (from `source` when one is given), writes
// one ping request per bound port, closes its sending side and reads what comes back, to tell a
// served run from a refused one. A port passes when its ping datagram arrives within `timeout`
// of the close. Ends as soon as every bound port has passed, the server has refused, or the time
// is up. At most MaxPortsPerRun ports.
class PingRun {
public:
    struct Ends {
        // Once: the server has closed the connection, or the run ended first. `served` is false
        // for a refused run and one that could not connect.
        std::function<void(bool served)> connectionEnded;
        // Once, after connectionEnded, from a handler of its own: the run may then be destroyed
        // once the io_context has returned.
        std::function<void(RunResult)> finished;
        // Optional: each port's ping as it arrives, by its place in the ports given.
        std::function<void(std::size_t index)> passed = {};
    };

    PingRun(asio::io_context& io, std::span<const std::uint16_t> ports,
            std::chrono::milliseconds timeout);
    ~PingRun();

    PingRun(const PingRun&) = delete;
    PingRun& operator=(const PingRun&) = delete;

    void start(const asio::ip::tcp::endpoint& server, Ends ends,
               const std::optional<asio::ip::address>& source = std::nullopt);
    // Ends the run at once: ports that have passed keep their verdict, the others are NotTested.
    void interrupt();

private:
    using Clock = std::chrono::steady_clock;

    bool bindListeners(const asio::ip::udp& family);
    bool bindSource(const std::optional<asio::ip::address>& source, const asio::ip::tcp& family);
    void connected(const std::error_code& error);
    void sendRequests();
    void readReply();
    void replied(const std::error_code& error, std::size_t size);
    void pingArrived(std::size_t index);
    void endConnection(bool served);
    void finish();
    RunResult result() const;

    asio::io_context& io_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer connectTimer_;
    asio::steady_timer pingTimer_;
    const std::chrono::milliseconds timeout_;
    Ends ends_;
    std::vector<PortResult> ports_;
    std::vector<std::unique_ptr<PingListener>> listeners_; // null for a port not bound
    std::size_t waiting_ = 0;                              // bound ports still without a ping
    Clock::time_point sentAt_;
    std::array<std::uint8_t, MaxRefusalNoticeSize> reply_{};
    std::size_t replySize_ = 0;
    std::optional<RefusalNotice> refusal_;
    std::optional<std::string> unreachable_;
    std::optional<std::string> sendFailure_;
    bool connectionOpen_ = false; // from the start until the server or the run ends it
    bool connected_ = false;
    bool interrupted_ = false;
    bool finished_ = false;
};
