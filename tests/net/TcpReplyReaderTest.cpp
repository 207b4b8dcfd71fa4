/*
 * Runs TcpReplyReader against a real loopback connection. ReplyingPeer plays the server on a
 * thread of its own, while readReply connects, half-closes and gives the connection to the reader;
 * that half-close is what moves the peer on from reading to replying. The tests then process
 * events until the reply shows up in Handed. Their locals are declared as peer, Handed, reader, so
 * the reader is destroyed first, before the Handed its callback writes to and before the peer's
 * destructor waits for its thread.
 */
#include "TcpReplyReader.h"
#include "TcpClient.h"
#include "TcpConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using asio::ip::tcp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Small, so that the flooding test exceeds it many times over.
constexpr std::size_t MaxReply = 64;

// Accepts one connection on 127.0.0.1, reads until the client's half-close, then writes `reply`
// and closes, or with `keepOpen` holds the connection until it is destroyed.
class ReplyingPeer {
public:
    // Port 0 lets the system pick a free port. The acceptor listens before the thread starts, so a
    // client may connect before accept() is reached.
    ReplyingPeer(Bytes reply, bool keepOpen)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
        , thread_([this, reply = std::move(reply), keepOpen] {
            socket_ = acceptor_.accept();
            Bytes received;
            std::error_code error;
            // The error_code overloads report the end of the stream, or a client that left during
            // the write, without throwing; an exception leaving the thread would terminate the
            // program.
            asio::read(socket_, asio::dynamic_buffer(received), error);
            asio::write(socket_, asio::buffer(reply), error);
            if (!keepOpen)
                socket_.close();
        }) {}
    // Returns only after a client has connected and ended its sending side, as the thread blocks
    // on both.
    ~ReplyingPeer() { thread_.join(); }

    std::int32_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    // Declared last, so that the members the thread uses are constructed before it starts.
    std::thread thread_;
};

struct Handed {
    std::vector<Bytes> replies;
    // Starts true and is and-ed with each hand-over, so it means something only once replies is
    // not empty.
    bool onGuiThread = true;
};

// Connects, half-closes and hands the connection to a reader that is done once `complete` says
// so or the reply fills MaxReply bytes.
std::unique_ptr<TcpReplyReader> readReply(std::int32_t port, Handed& handed,
                                          TcpReplyReader::Complete complete) {
    // Gone when this function returns; the reader goes on with what HalfClose() returned.
    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.Connect();
    return std::make_unique<TcpReplyReader>(
        client.HalfClose(), MaxReply, std::move(complete),
        [&handed](std::span<const std::uint8_t> reply) {
            handed.replies.emplace_back(reply.begin(), reply.end());
            handed.onGuiThread = handed.onGuiThread && QThread::currentThread() == qApp->thread();
        });
}

bool processEventsUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so that a condition met in the last round before the deadline still counts.
    return done();
}

// Leaves only the server's close or the MaxReply limit to end a reply.
bool never(std::span<const std::uint8_t>) {
    return false;
}

TEST(TcpReplyReader, HandsTheReplyToTheGuiThreadOnceTheServerCloses) {
    const Bytes reply{'o', 'k', '\n'};
    ReplyingPeer peer(reply, false);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
    EXPECT_EQ(handed.replies, std::vector<Bytes>{reply});
    EXPECT_TRUE(handed.onGuiThread);
}

TEST(TcpReplyReader, StopsAtACompleteReplyWhileTheServerKeepsTheConnection) {
    const Bytes reply{'d', 'o', 'n', 'e', '\n', 'm', 'o', 'r', 'e'};
    // With the connection held open and 9 bytes against a limit of 64, only the newline can
    // complete this reply.
    ReplyingPeer peer(reply, true);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, [](std::span<const std::uint8_t> bytes) {
        return std::find(bytes.begin(), bytes.end(), '\n') != bytes.end();
    });
    ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
    // The reply may have come in one read or several; the line is in it either way.
    ASSERT_EQ(handed.replies.size(), 1u);
    EXPECT_EQ(Bytes(handed.replies[0].begin(), handed.replies[0].begin() + 5),
              Bytes(reply.begin(), reply.begin() + 5));
}

TEST(TcpReplyReader, ReadsNoMoreThanItsLimitFromAFloodingServer) {
    // 1 << 20 is 1,048,576 bytes, of which exactly the first 64 must be handed over.
    ReplyingPeer peer(Bytes(1 << 20, 'Z'), false);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
    EXPECT_EQ(handed.replies, std::vector<Bytes>{Bytes(MaxReply, 'Z')});
}

TEST(TcpReplyReader, HandsNothingOverWhenTheServerClosesWithoutAByte) {
    ReplyingPeer peer({}, false);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    // Success here takes the full wait, hence 500 ms in place of the default 5000.
    EXPECT_FALSE(processEventsUntil([&] { return !handed.replies.empty(); }, 500));
}

TEST(TcpReplyReader, DestroyedWhileTheServerSaysNothingItEndsAtOnce) {
    ReplyingPeer peer({}, true);
    Handed handed;
    auto reader = readReply(peer.port(), handed, never);
    QElapsedTimer clock;
    clock.start();
    // The peer has neither sent nor closed, so a destructor that waited for data would exceed the
    // limit below.
    reader.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(handed.replies.empty());
}

} // namespace
