#pragma once

#include "ProxyHeader.h"
#include "StreamSocket.h"

#include "LoopTimerAndSocket.h"
#include <asio/ip/tcp.hpp>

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
// its worker's thread.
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
    using Done = std::function<void(StreamSocket socket, const Outcome& outcome)>;

    ProxyHandshake(StreamSocket socket, std::chrono::steady_clock::time_point deadline, Done done);

    void start();

private:
    void readArrived();
    void waitForBytes();
    // Adds the bytes to those received; StopReading once the header's verdict is in.
    StreamSocket::AfterBytes readHeader(std::span<const std::uint8_t> bytes);
    void fail(std::string problem);
    void finish(Outcome outcome);

    StreamSocket socket;
    LoopTimer deadline;
    Done done;
    std::vector<std::uint8_t> received;
    bool finished = false;
};
