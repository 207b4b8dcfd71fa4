/*
 * Runs the client against a real loopback socket whose peer either collects bytes until
 * end-of-stream or resets the connection. The peer works on its own thread and reports through a
 * future, which the test waits on before it judges the outcome. The cases cover delivery, a
 * repeated connect, failed connects and writes after a reset.
 */
#include "TcpClient.h"
#include "PlatformErrors.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using asio::ip::tcp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Accepts one connection on 127.0.0.1 and does one thing with it on a thread of its own.
class LoopbackAcceptor {
public:
    // Port 0 lets the system pick a free port. The acceptor listens from here on, so a client can
    // connect before the peer thread reaches accept().
    LoopbackAcceptor()
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}
    // Joins before the members that the thread uses are destroyed. The accept blocks, so this
    // waits forever if a peer was started and no client connects.
    ~LoopbackAcceptor() {
        if (peer_.joinable())
            peer_.join();
    }
    std::int32_t port() const { return acceptor_.local_endpoint().port(); }

    // Reads everything the client sends until end-of-stream.
    std::future<Bytes> readUntilEnd() {
        auto promise = std::make_shared<std::promise<Bytes>>();
        auto result = promise->get_future();
        // Start one peer per acceptor: assigning to a thread that is still joinable ends the
        // process.
        peer_ = std::thread([this, promise] {
            tcp::socket socket = acceptor_.accept();
            Bytes received;
            std::error_code error;
            asio::read(socket, asio::dynamic_buffer(received), error);
            // The read stops on an error, and eof is the one that stands for an orderly close; a
            // reset would give another.
            EXPECT_EQ(error, asio::error::eof);
            promise->set_value(received);
        });
        return result;
    }

    // Ends the connection with a reset right after accepting it.
    std::future<void> resetOnAccept() {
        auto promise = std::make_shared<std::promise<void>>();
        auto result = promise->get_future();
        peer_ = std::thread([this, promise] {
            tcp::socket socket = acceptor_.accept();
            // Lingering for zero seconds makes close() send a reset instead of the normal
            // end-of-stream.
            socket.set_option(asio::socket_base::linger(true, 0));
            socket.close();
            promise->set_value();
        });
        return result;
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread peer_;
};

// A loopback port on which nothing listens.
std::int32_t closedPort() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    // The probe closes on return, which frees the port; a connect there is refused as long as no
    // other process takes it.
    return probe.local_endpoint().port();
}

void aim(TcpClient& client, const QString& host, std::int32_t port) {
    client.setHost(host);
    client.setPort(port);
}

TEST(TcpClient, WritesEveryByteThenHalfClosesOnDisconnect) {
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        LoopbackAcceptor server;
        auto received = server.readUntilEnd();
        TcpClient client;
        aim(client, host, server.port());
        EXPECT_FALSE(client.Connected());
        client.Connect();
        EXPECT_TRUE(client.Connected());
        const Bytes first{0xC4, 0x13, 0x00, 0x00};
        // Large enough that a single send may take just a part of it.
        const Bytes second(100000, 0xC5);
        client.WriteStream(first);
        client.WriteStream(second);
        client.Disconnect();
        EXPECT_FALSE(client.Connected());
        Bytes expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        // Waits for the peer to see end-of-stream, so it would block if Disconnect left the
        // sending side open.
        EXPECT_EQ(received.get(), expected);
    }
}

TEST(TcpClient, ConnectWhileConnectedFailsAndKeepsTheConnection) {
    LoopbackAcceptor server;
    auto received = server.readUntilEnd();
    // Declared after the server and so destroyed first: the server's destructor joins a thread
    // that reads until this client's side ends.
    TcpClient client;
    aim(client, "127.0.0.1", server.port());
    client.Connect();
    EXPECT_THROW(client.Connect(), ESocketError);
    EXPECT_TRUE(client.Connected());
    // The server accepts once, so these bytes arrive only if the first connection survived the
    // refused connect.
    client.WriteStream(Bytes{1, 2, 3, 4});
    client.Disconnect();
    EXPECT_EQ(received.get(), (Bytes{1, 2, 3, 4}));
}

TEST(TcpClient, FailedConnectsRaiseSocketErrorsAndLeaveItDisconnected) {
    // A label longer than 63 characters cannot be put in a DNS query, so the lookup fails on this
    // machine without sending anything.
    const QString unresolvable = QString(64, u'a') + QStringLiteral(".invalid");
    // Cut to 16 bits, -1 would become 65535 and 65536 would become 0, so the numbers outside the
    // range must be refused as they stand.
    const struct {
        QString host;
        std::int32_t port;
    } cases[] = {
        {"127.0.0.1", closedPort()}, {unresolvable, 8585}, {"127.0.0.1", 0},
        {"127.0.0.1", -1},           {"127.0.0.1", 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString() + ":" + std::to_string(c.port));
        TcpClient client;
        aim(client, c.host, c.port);
        EXPECT_THROW(client.Connect(), ESocketError);
        EXPECT_FALSE(client.Connected());
        EXPECT_THROW(client.WriteStream(Bytes{1}), ESocketError);
        // Disconnecting a client that never connected must not throw.
        client.Disconnect();
    }
}

TEST(TcpClient, WriteOnAResetConnectionRaisesSocketErrorWithoutSigpipe) {
    LoopbackAcceptor server;
    auto reset = server.resetOnAccept();
    TcpClient client;
    aim(client, "127.0.0.1", server.port());
    client.Connect();
    reset.get();
    // The reset reaches the client's socket soon after the peer closed; a write before that
    // still succeeds.
    bool failed = false;
    // Tries for at least a second, a millisecond apart, and stops at the first write that fails.
    for (int attempt = 0; attempt < 1000 && !failed; ++attempt) {
        try {
            client.WriteStream(Bytes{0xC4, 0x13, 0x00, 0x00});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const ESocketError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    // Further writes go to a closed connection, where a plain send would raise SIGPIPE.
    EXPECT_THROW(client.WriteStream(Bytes{1}), ESocketError);
    // Repeated to show that the failure lasts and is not reported just once.
    EXPECT_THROW(client.WriteStream(Bytes{1}), ESocketError);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

} // namespace
