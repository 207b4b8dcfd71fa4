#include "TcpReplyReader.h"
#include "HandOverSeams.h"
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
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using asio::ip::tcp;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t MaxReply = 64;

// What the peer does once its reply is written.
enum class Then {
    Close,
    KeepOpen, // until the peer is destroyed
    Flood,    // writes FloodByte until the client has gone, then closes
};

constexpr std::uint8_t FloodByte = 'Z';
// Long enough on loopback for the reader to take one piece before the next comes.
constexpr std::chrono::milliseconds PiecePause{50};

// Accepts one connection on 127.0.0.1, reads until the client's half-close, then writes the reply
// piece by piece, PiecePause apart, and goes on as `then` says (a flood after a pause too).
class ReplyingPeer {
public:
    ReplyingPeer(std::vector<Bytes> pieces, Then then)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
        , thread_([this, pieces = std::move(pieces), then] {
            socket_ = acceptor_.accept();
            Bytes received;
            std::error_code endOfRequests;
            asio::read(socket_, asio::dynamic_buffer(received), endOfRequests);
            std::error_code error;
            for (std::size_t index = 0; index < pieces.size(); ++index) {
                if (index > 0)
                    std::this_thread::sleep_for(PiecePause);
                asio::write(socket_, asio::buffer(pieces[index]), error);
            }
            if (then == Then::Flood && !pieces.empty())
                std::this_thread::sleep_for(PiecePause);
            const Bytes flood(4096, FloodByte);
            while (then == Then::Flood && !error)
                asio::write(socket_, asio::buffer(flood), error);
            if (then != Then::KeepOpen)
                socket_.close();
            finished_ = true;
        }) {}
    ~ReplyingPeer() { thread_.join(); }

    std::int32_t port() const { return acceptor_.local_endpoint().port(); }
    // Its reply written and, but for KeepOpen, its side closed.
    bool finished() const { return finished_; }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

struct Handed {
    std::vector<Bytes> replies;
    bool onGuiThread = true;
};

// Connects, half-closes and hands the connection to a reader that is done once `complete` says
// so or the reply fills MaxReply bytes.
std::unique_ptr<TcpReplyReader> readReply(std::int32_t port, Handed& handed,
                                          TcpReplyReader::Complete complete) {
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
    return done();
}

bool never(std::span<const std::uint8_t>) {
    return false;
}

TEST(TcpReplyReader, HandsTheReplyToTheGuiThreadOnceTheServerCloses) {
    const Bytes reply{'o', 'k', '\n'};
    ReplyingPeer peer({reply}, Then::Close);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
    EXPECT_EQ(handed.replies, std::vector<Bytes>{reply});
    EXPECT_TRUE(handed.onGuiThread);
}

TEST(TcpReplyReader, StopsAtACompleteReplyWhileTheServerKeepsTheConnection) {
    const Bytes reply{'d', 'o', 'n', 'e', '\n', 'm', 'o', 'r', 'e'};
    ReplyingPeer peer({reply}, Then::KeepOpen);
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
    ReplyingPeer peer({}, Then::Flood);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
    EXPECT_EQ(handed.replies, std::vector<Bytes>{Bytes(MaxReply, FloodByte)});
    // At its limit the reader closes the connection, which ends the flood while it still exists.
    EXPECT_TRUE(processEventsUntil([&] { return peer.finished(); }));
}

// However the reply is split into reads, it is joined in order, and the limit counts all of it.
TEST(TcpReplyReader, JoinsTheReadsOfAReplyUpToItsLimit) {
    const Bytes start(10, 'a');
    const Bytes end{'b', '\n'};
    Bytes line = start;
    line.insert(line.end(), end.begin(), end.end());
    Bytes limited = start;
    limited.resize(MaxReply, FloodByte);
    const auto endsALine = [](std::span<const std::uint8_t> bytes) {
        return std::find(bytes.begin(), bytes.end(), '\n') != bytes.end();
    };
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        Then then;
        TcpReplyReader::Complete complete;
        Bytes reply;
    };
    for (const Case& row : {
             Case{"a single byte", {{'x'}}, Then::Close, never, {'x'}},
             Case{"a line in two pieces", {start, end}, Then::KeepOpen, endsALine, line},
             Case{"a flood after a first piece", {start}, Then::Flood, never, limited},
         }) {
        SCOPED_TRACE(row.what);
        ReplyingPeer peer(row.pieces, row.then);
        Handed handed;
        const auto reader = readReply(peer.port(), handed, row.complete);
        ASSERT_TRUE(processEventsUntil([&] { return !handed.replies.empty(); }));
        EXPECT_EQ(handed.replies, std::vector<Bytes>{row.reply});
    }
}

TEST(TcpReplyReader, HandsNothingOverWhenTheServerClosesWithoutAByte) {
    ReplyingPeer peer({}, Then::Close);
    Handed handed;
    const auto reader = readReply(peer.port(), handed, never);
    EXPECT_FALSE(processEventsUntil([&] { return !handed.replies.empty(); }, 500));
}

TEST(TcpReplyReader, DestroyedWhileItsReplyWaitsForTheGuiThreadItDropsTheReply) {
    ReplyingPeer peer({{'o', 'k', '\n'}}, Then::Close);
    Handed handed;
    auto reader = readReply(peer.port(), handed, never);
    // No event is served meanwhile, so the reply waits.
    QDeadlineTimer deadline(5000);
    while (PendingHandOvers() == 0 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(PendingHandOvers(), 1u);
    reader.reset();
    processEventsUntil([&] { return !handed.replies.empty(); }, 200);
    EXPECT_TRUE(handed.replies.empty());
}

TEST(TcpReplyReader, DestroyedWhileTheServerSaysNothingItEndsAtOnce) {
    ReplyingPeer peer({}, Then::KeepOpen);
    Handed handed;
    auto reader = readReply(peer.port(), handed, never);
    QElapsedTimer clock;
    clock.start();
    reader.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(handed.replies.empty());
}

} // namespace
