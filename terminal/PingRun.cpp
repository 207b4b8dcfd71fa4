#include "PingRun.h"

#include "DurationText.h"
#include "PingListener.h"
#include "PingProtocol.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <memory>

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class PingRun {
public:
    PingRun(std::span<const std::uint16_t> ports, std::chrono::milliseconds timeout);
    RunResult run(const tcp::endpoint& server);

private:
    bool bindListeners();
    void connected(const std::error_code& error);
    void sendRequests();
    void readReply();
    void replied(const std::error_code& error, std::size_t size);
    void pingArrived(std::size_t index);
    RunResult result();

    asio::io_context io_;
    tcp::socket socket_{io_};
    asio::steady_timer connectTimer_{io_};
    asio::steady_timer pingTimer_{io_};
    const std::chrono::milliseconds timeout_;
    std::vector<PortResult> ports_;
    std::vector<std::unique_ptr<PingListener>> listeners_; // null for a port not bound
    std::size_t waiting_ = 0;                              // bound ports still without a ping
    Clock::time_point sentAt_;
    std::array<std::uint8_t, MaxRefusalNoticeSize> reply_{};
    std::size_t replySize_ = 0;
    std::optional<RefusalNotice> refusal_;
    std::optional<std::string> unreachable_;
    std::optional<std::string> sendFailure_;
};

PingRun::PingRun(std::span<const std::uint16_t> ports, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
    for (const std::uint16_t port : ports) {
        ports_.push_back(
            {.port = port, .verdict = PortVerdict::NotTested, .time = {}, .reason = {}});
    }
}

RunResult PingRun::run(const tcp::endpoint& server) {
    // A ping for a bound port counts, as in the desktop tool, even one that beats the requests.
    sentAt_ = Clock::now();
    if (!bindListeners()) {
        return result();
    }
    connectTimer_.expires_after(ConnectLimit);
    connectTimer_.async_wait([this](const std::error_code& error) {
        if (!error) {
            unreachable_ = "no answer within " + std::to_string(ConnectLimit.count()) + " s";
            io_.stop();
        }
    });
    socket_.async_connect(server, [this](const std::error_code& error) { connected(error); });
    io_.run();
    return result();
}

// Every listener is bound before the connection opens, so no ping can come before its listener.
bool PingRun::bindListeners() {
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        std::error_code error;
        auto listener = std::make_unique<PingListener>(io_, ports_[index].port, error);
        if (error) {
            ports_[index].verdict = PortVerdict::BusyHere;
            ports_[index].reason = "cannot be bound here: " + error.message();
            listener.reset();
        } else {
            listener->listen([this, index] { pingArrived(index); });
            ++waiting_;
        }
        listeners_.push_back(std::move(listener));
    }
    return waiting_ > 0;
}

void PingRun::connected(const std::error_code& error) {
    connectTimer_.cancel();
    if (error) {
        unreachable_ = error.message();
        io_.stop();
        return;
    }
    sendRequests();
    pingTimer_.expires_after(timeout_);
    pingTimer_.async_wait([this](const std::error_code& waitError) {
        if (!waitError) {
            io_.stop();
        }
    });
    readReply();
}

void PingRun::sendRequests() {
    std::vector<std::uint8_t> requests;
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        if (listeners_[index]) {
            const auto request = EncodePingRequest(ports_[index].port);
            requests.insert(requests.end(), request.begin(), request.end());
        }
    }
    std::error_code error;
    // A few bytes on a fresh connection: the system takes them at once.
    asio::write(socket_, asio::buffer(requests), error);
    if (error) {
        sendFailure_ = error.message();
    }
    sentAt_ = Clock::now();
    // The server reads requests until end-of-stream, then serves them.
    socket_.shutdown(tcp::socket::shutdown_send, error);
}

// A served connection gets no byte back; a refused one gets the refusal notice before the close.
void PingRun::readReply() {
    socket_.async_read_some(
        asio::buffer(reply_.data() + replySize_, reply_.size() - replySize_),
        [this](const std::error_code& error, std::size_t size) { replied(error, size); });
}

void PingRun::replied(const std::error_code& error, std::size_t size) {
    // The end of the stream, or a reset: whatever came before it is all there is.
    if (error) {
        return;
    }
    replySize_ += size;
    const RefusalVerdict verdict = readRefusalNotice(std::span(reply_).first(replySize_));
    switch (verdict.kind) {
    case RefusalVerdict::Kind::Notice:
        refusal_ = verdict.notice;
        io_.stop();
        return;
    case RefusalVerdict::Kind::NotANotice:
        return;
    case RefusalVerdict::Kind::NeedMoreBytes:
        readReply();
        return;
    }
}

void PingRun::pingArrived(std::size_t index) {
    PortResult& port = ports_[index];
    port.verdict = PortVerdict::Passed;
    port.time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt_);
    if (--waiting_ == 0) {
        io_.stop();
    }
}

RunResult PingRun::result() {
    const bool made = !refusal_ && !unreachable_;
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        PortResult& port = ports_[index];
        // A run not made leaves a bound port that did not pass NotTested, as it began.
        if (!listeners_[index] || port.verdict == PortVerdict::Passed || !made) {
            continue;
        }
        port.verdict = PortVerdict::Failed;
        port.reason = "no ping within " + secondsText(timeout_);
        if (sendFailure_) {
            port.reason += "; sending the request failed: " + *sendFailure_;
        }
    }
    return {ports_, refusal_, unreachable_};
}

} // namespace

RunResult runPings(const tcp::endpoint& server, std::span<const std::uint16_t> ports,
                   std::chrono::milliseconds timeout) {
    PingRun run(ports, timeout);
    return run.run(server);
}
