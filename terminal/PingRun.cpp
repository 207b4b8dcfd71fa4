#include "PingRun.h"

#include "DurationText.h"
#include "PingListener.h"
#include "PingProtocol.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

using asio::ip::tcp;

PingRun::PingRun(asio::io_context& io, std::span<const std::uint16_t> ports,
                 std::chrono::milliseconds timeout)
    : io_(io)
    , socket_(io)
    , connectTimer_(io)
    , pingTimer_(io)
    , timeout_(timeout) {
    for (const std::uint16_t port : ports) {
        ports_.push_back(
            {.port = port, .verdict = PortVerdict::NotTested, .time = {}, .reason = {}});
    }
}

PingRun::~PingRun() = default;

void PingRun::start(const tcp::endpoint& server, Ends ends,
                    const std::optional<asio::ip::address>& source) {
    ends_ = std::move(ends);
    connectionOpen_ = true;
    // A ping for a bound port counts, as in the desktop tool, even one that beats the requests.
    sentAt_ = Clock::now();
    const auto family = server.address().is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4();
    if (!bindListeners(family) || !bindSource(source, server.protocol())) {
        // Ends from a handler, as every other run does, not inside the caller's start().
        asio::post(io_, [this] { finish(); });
        return;
    }
    connectTimer_.expires_after(ConnectLimit);
    connectTimer_.async_wait([this](const std::error_code& error) {
        if (!error) {
            unreachable_ = "no answer within " + std::to_string(ConnectLimit.count()) + " s";
            finish();
        }
    });
    socket_.async_connect(server, [this](const std::error_code& error) { connected(error); });
}

void PingRun::interrupt() {
    interrupted_ = true;
    finish();
}

// Every listener is bound before the connection opens, so no ping can come before its listener.
bool PingRun::bindListeners(const asio::ip::udp& family) {
    for (std::size_t index = 0; index < ports_.size(); ++index) {
        std::error_code error;
        auto listener = std::make_unique<PingListener>(io_, family, ports_[index].port, error);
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

// The server pings the address the connection comes from: the one chosen, not one the system
// might pick instead, such as a temporary IPv6 address.
bool PingRun::bindSource(const std::optional<asio::ip::address>& source, const tcp& family) {
    if (!source) {
        return true;
    }
    std::error_code error;
    socket_.open(family, error);
    if (!error) {
        socket_.bind({*source, 0}, error);
    }
    if (error) {
        unreachable_ = "cannot connect from " + source->to_string() + ": " + error.message();
    }
    return !error;
}

void PingRun::connected(const std::error_code& error) {
    if (finished_) {
        return;
    }
    connectTimer_.cancel();
    if (error) {
        unreachable_ = error.message();
        finish();
        return;
    }
    connected_ = true;
    sendRequests();
    pingTimer_.expires_after(timeout_);
    pingTimer_.async_wait([this](const std::error_code& waitError) {
        if (!waitError) {
            finish();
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
    // The server pings each port as soon as it has read the request; the end of the stream tells
    // it that no more come, and it closes the connection.
    socket_.shutdown(tcp::socket::shutdown_send, error);
}

// A served connection gets no byte back; a refused one gets the refusal notice before the close.
void PingRun::readReply() {
    socket_.async_read_some(
        asio::buffer(reply_.data() + replySize_, reply_.size() - replySize_),
        [this](const std::error_code& error, std::size_t size) { replied(error, size); });
}

void PingRun::replied(const std::error_code& error, std::size_t size) {
    if (finished_) {
        return;
    }
    // The end of the stream, or a reset: whatever came before it is all there is, and the
    // server holds the connection no more.
    if (error) {
        endConnection(true);
        return;
    }
    replySize_ += size;
    const RefusalVerdict verdict = readRefusalNotice(std::span(reply_).first(replySize_));
    switch (verdict.kind) {
    case RefusalVerdict::Kind::Notice:
        refusal_ = verdict.notice;
        finish();
        return;
    case RefusalVerdict::Kind::NotANotice:
        return;
    case RefusalVerdict::Kind::NeedMoreBytes:
        readReply();
        return;
    }
}

void PingRun::pingArrived(std::size_t index) {
    if (finished_) {
        return;
    }
    PortResult& port = ports_[index];
    port.verdict = PortVerdict::Passed;
    port.time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt_);
    if (ends_.passed) {
        ends_.passed(index);
    }
    if (--waiting_ == 0) {
        finish();
    }
}

void PingRun::endConnection(bool served) {
    if (connectionOpen_) {
        connectionOpen_ = false;
        ends_.connectionEnded(served);
    }
}

void PingRun::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    connectTimer_.cancel();
    pingTimer_.cancel();
    std::error_code ignored;
    socket_.close(ignored);
    endConnection(connected_ && !refusal_);
    // The listeners go in a handler of their own: this may be running inside one of theirs.
    asio::post(io_, [this, ran = result()]() mutable {
        listeners_.clear();
        ends_.finished(std::move(ran));
    });
}

RunResult PingRun::result() const {
    const bool made = !refusal_ && !unreachable_ && !interrupted_;
    std::vector<PortResult> ports = ports_;
    for (std::size_t index = 0; index < ports.size(); ++index) {
        PortResult& port = ports[index];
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
    return {ports, refusal_, unreachable_};
}
