#pragma once

#include "ConnectionLimiter.h"
#include "ConnectionRecord.h"
#include "DatagramSender.h"
#include "LiveConnections.h"
#include "Metrics.h"
#include "PeerAddress.h"
#include "ReadDeadlines.h"
#include "RequestReader.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "StreamSocket.h"
#include "WaitingConnections.h"

#include "LoopTimerAndSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

class Connection;

// The parts of the server that every connection counts against and reports to.
struct ConnectionServices {
    const ServerOptions& options;
    ServerLog& log;
    Metrics& metrics;
    ConnectionLimiter& limiter;
    LiveConnections& live;
    WaitingConnections& waiting;
    // The worker's own.
    DatagramSender& sender;
    ReadDeadlines<Connection>& deadlines;
};

// One admitted TCP connection: reads its ping requests until end-of-stream and answers each with
// ping datagrams to the peer's own address. It writes to the connection only the address it saw,
// once, when the peer asks for it. All its handlers
// run on its worker's thread. It gives its connection slot back when the TCP connection ends,
// or with --repeat once the last repeated datagram is sent; it writes its log line then too.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `acceptedAt` starts the read deadline; a PROXY header read before counts against it.
    Connection(StreamSocket socket, const Peer& peer, const ConnectionServices& services,
               std::chrono::steady_clock::time_point acceptedAt);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // `early` holds requests read with the PROXY header, served before anything else is read.
    void start(std::span<const std::uint8_t> early = {});

    // For a stop: sends no repeated datagram due after `last`. Safe from any thread.
    void endRepeatsBy(std::chrono::steady_clock::time_point last);

    void readDeadlinePassed();

    // For a newcomer while the server is full: gives the connection slot back at once and closes
    // the connection soon after, telling it why if it has sent no request. Safe from any thread.
    void makeRoom();

private:
    void readArrived();
    void waitForBytes();
    // Serves the requests in `bytes`; StopReading when that closed the connection.
    StreamSocket::AfterBytes serveRequests(std::span<const std::uint8_t> bytes);
    void tellSeenAddress();
    void sendPings(std::span<const std::uint16_t> ports);
    void repeatLater(LoopTimer& timer, std::uint16_t port, unsigned remaining);
    void repeatChainEnded();
    void close(CloseReason reason, const std::string& detail = {});
    bool mayRepeat() const { return services.options.repeat > 1; }
    void releaseSlot();

    StreamSocket socket;
    // Its worker's: they outlive every connection the worker serves.
    const ConnectionServices& services;
    // The peer's own address, the only one its pings go to, and the source it counts against;
    // the endpoints for its log line are in `record`.
    const asio::ip::address destination;
    const asio::ip::address source;
    std::chrono::steady_clock::time_point acceptedAt;
    std::chrono::steady_clock::time_point closedAt;
    RequestReader reader;
    ConnectionRecord record;
    // One timer per request that is repeated; a list, so each stays where its handler finds it.
    std::list<LoopTimer> repeats;
    // Requests whose repeats are still due.
    std::size_t repeatChains = 0;
    // Closed with repeats still due: the slot is kept until the connection goes.
    bool holdsSlotForRepeats = false;
    std::chrono::steady_clock::time_point repeatsEndBy =
        std::chrono::steady_clock::time_point::max();
    // Set the first time the connection waits for bytes, until it closes.
    std::optional<ReadDeadlines<Connection>::Entry> deadline;
    WaitingConnections::Place waitingPlace{*this};
    bool closed = false;
    bool toldSeenAddress = false;
    // Also given back from a newcomer's thread, by makeRoom().
    std::atomic<bool> holdsSlot = true;
};
