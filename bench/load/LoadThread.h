#pragma once

#include "Descriptor.h"

#include "SourceAddresses.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

enum class LoadMode {
    // Connect, ask for four ping datagrams to four bound UDP ports, half-close, wait for the
    // four datagrams and the server's close.
    Runs,
    // Connect, send "GET / HTTP/1.0" and a blank line, read until the server closes.
    Http,
    // A test run the server refuses: connect, ask for four datagrams, half-close, read the
    // refusal notice until the server closes or resets the connection. A run served instead
    // counts as failed.
    Refused,
};

enum class LoadPhase { Warmup, Measure, Stop };

// One thread keeping `connections` exchanges going on its own epoll set: each one that ends
// starts the next. Only those that end while the phase is Measure are counted.
class LoadThread {
public:
    using Clock = std::chrono::steady_clock;

    LoadThread(LoadMode mode, const sockaddr_in& target, unsigned connections,
               std::uint32_t firstSource, const std::atomic<LoadPhase>& phase);
    LoadThread(const LoadThread&) = delete;
    LoadThread& operator=(const LoadThread&) = delete;

    void run();

    std::uint64_t completed() const { return completed_; }
    std::uint64_t failed() const { return failed_; }
    // Microseconds from the half-close to the last datagram of each counted run.
    const std::vector<std::uint32_t>& latencies() const { return latencies_; }

private:
    static constexpr int PortsPerRun = 4;

    struct Slot {
        Descriptor tcp;
        std::array<Descriptor, PortsPerRun> udp;
        std::array<std::uint16_t, PortsPerRun> ports{};
        bool busy = false;
        bool requestSent = false;
        bool closedByServer = false;
        int datagrams = 0;
        std::uint64_t bytesRead = 0;
        Clock::time_point started;
        Clock::time_point halfClosed;
        Clock::time_point lastDatagram;
        Clock::time_point restartAt;
    };

    void openUdpPorts(Slot& slot, std::size_t index);
    void start(std::size_t index);
    void onTcp(std::size_t index, std::uint32_t events);
    void sendRequest(std::size_t index);
    void readResponse(std::size_t index);
    void onDatagrams(std::size_t index, int socket);
    // In Refused mode: the server closed without a notice, so it served the run.
    bool served(const Slot& slot) const;
    void finishIfDone(std::size_t index);
    void fail(std::size_t index);
    void closeTcp(Slot& slot);
    void checkDeadlines();
    void watch(int socket, std::uint32_t events, std::uint64_t tag, int operation);

    const LoadMode mode_;
    const sockaddr_in target_;
    const std::atomic<LoadPhase>& phase_;
    SourceAddresses sources_;
    Descriptor epoll_;
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::vector<std::uint32_t> latencies_;
};
