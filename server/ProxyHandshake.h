#pragma once

#include "ProxyHeader.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// A connection from a trusted balancer before anything is served: reads the PROXY header that
// must open it, by the connection's read deadline, and hands the socket on with what the header
// said and the bytes that came after it. It never writes to the connection. Its handlers run on
// the socket's strand.
class ProxyHandshake : public std::enable_shared_from_this<ProxyHandshake> {
public:
    struct Outcome {
        // Proxied, Local or Invalid.
        ProxyHeader::Verdict verdict = ProxyHeader::Verdict::Invalid;
        asio::ip::tcp::endpoint client;
        // For Invalid: why, for the log.
        std::string problem;
        // The requests that followed the header in the same reads.
        std::vector<std::uint8_t> rest;
    };
    using Done = std::function<void(asio::ip::tcp::socket socket, const Outcome& outcome)>;

    ProxyHandshake(asio::ip::tcp::socket socket, std::chrono::steady_clock::time_point deadline,
                   Done done);

    void start();

private:
    void readMore();
    void onRead(const std::error_code& error, std::size_t size);
    void fail(std::string problem);
    void finish(Outcome outcome);

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    Done done;
    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 512> buffer{};
    bool finished = false;
};
