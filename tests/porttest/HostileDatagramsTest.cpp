// A test run while a flood of datagrams of every size pours into its bound port.
#include "Descriptor.h"
#include "PingBytes.h"
#include "ProcessMemory.h"
#include "ServerProcess.h"
#include "TestRunFixture.h"
#include "UdpSocketState.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int FloodDatagrams = 100000;
// Sent in bursts a millisecond apart, so the flood lasts past the timeout and the reset.
constexpr int BurstSize = 50;
constexpr std::size_t LargestDatagram = 65507;
constexpr qint64 TimeoutSlackMs = 500;
constexpr qint64 LongestStallMs = 500;
constexpr std::size_t MemoryGrowthLimitKiB = 256 * 1024;
// Sizes around every boundary the listener has, the rest drawn at random.
constexpr std::size_t EdgeSizes[] = {0, 1, 3, 4, 5, 8191, 8192, 8193, LargestDatagram};

// Made on the GUI thread, it lets another thread keep the GUI thread busy in a call of the GUI
// thread's own event loop. The call goes by the slot's name, so the posted call is made and read
// inside Qt alone: Qt's queue of posted calls is invisible to ThreadSanitizer.
class GuiThreadHold : public QObject {
    Q_OBJECT

public:
    // Another thread: waits until the GUI thread is held; false when it did not come in time.
    bool begin() {
        QMetaObject::invokeMethod(this, "hold", Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, HoldLimit, [this] { return held_; });
    }
    // Another thread: lets the GUI thread go on.
    void end() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private slots:
    void hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, HoldLimit, [this] { return released_; });
    }

private:
    static constexpr auto HoldLimit = 2s;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

enum class OwnPing {
    Queued,       // the kernel queued it
    MaybeDropped, // the kernel dropped a datagram of those around it, perhaps the ping
    NotSent,      // the listener did not come to a stop in time
};

const char* describe(OwnPing ping) {
    switch (ping) {
    case OwnPing::Queued:
        return "queued";
    case OwnPing::MaybeDropped:
        return "perhaps dropped by the kernel";
    case OwnPing::NotSent:
        return "not sent";
    }
    return "";
}

// Sends the flood from a thread of its own once the server's ping has gone out. None of its
// datagrams starts with the PING code, except one ping of its own in the middle of it.
class Flood {
public:
    Flood(std::uint16_t port, std::function<bool()> serverPingSent)
        : thread_([this, port, sent = std::move(serverPingSent)] { pour(port, sent); }) {}

    // Read these once joined.
    int sent() const { return sent_; }
    qint64 tookMs() const { return tookMs_; }
    // What the kernel had dropped on the port before the flood began: nothing, unless something
    // else sent there, so the server's ping was queued.
    std::optional<std::uint64_t> dropsBeforeFlood() const { return dropsBeforeFlood_; }
    // What became of the flood's own ping.
    OwnPing ownPing() const { return ownPing_; }
    void join() { thread_.join(); }

private:
    void pour(std::uint16_t port, const std::function<bool()>& serverPingSent) {
        QElapsedTimer clock;
        clock.start();
        while (!serverPingSent() && clock.elapsed() < WaitLimitMs)
            std::this_thread::sleep_for(1ms);
        if (const std::optional<UdpSocketState> state = udpSocketState(port))
            dropsBeforeFlood_ = state->drops;
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        target_.sin_family = AF_INET;
        target_.sin_port = htons(port);
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::mt19937 random(6);
        std::uniform_int_distribution<std::size_t> size(0, LargestDatagram);
        std::vector<std::uint8_t> bytes(LargestDatagram);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        bytes[0] = 0x00; // never AB 3B 01 00
        for (int i = 0; i < FloodDatagrams; ++i) {
            if (i == OwnPingAt)
                ownPing_ = sendPingBehindOthers(port);
            const std::size_t length =
                i % 2 == 0 ? EdgeSizes[(i / 2) % std::size(EdgeSizes)] : size(random);
            bytes[1] = static_cast<std::uint8_t>(i);
            send(bytes.data(), length);
            if (i % BurstSize == BurstSize - 1)
                std::this_thread::sleep_for(1ms);
        }
        fd_.reset();
        tookMs_ = clock.elapsed();
    }

    // Holds the flood until the listener has emptied the port's queue, then sends the ping amid a
    // few small datagrams while the listener waits for the held GUI thread: the queue has room for
    // all of them, so the ping waits in it with flood on both sides, unless the drop count says
    // otherwise.
    OwnPing sendPingBehindOthers(std::uint16_t port) {
        const std::optional<UdpSocketState> before = waitForQueuedBytes(port, 0);
        if (!before)
            return OwnPing::NotSent;
        const bool held = guiHold_.begin();
        const auto endHold = qScopeGuard([this] { guiHold_.end(); });
        if (!held)
            return OwnPing::NotSent;
        // A datagram the listener hands over, so it waits until the hold ends.
        const std::uint8_t otherValue[4] = {0x01, 0x00, 0x00, 0x00};
        send(otherValue, sizeof otherValue);
        if (!waitForQueuedBytes(port, 0))
            return OwnPing::NotSent; // the listener was still handing over a datagram before it
        const std::uint8_t small[8] = {};
        for (int n = 0; n < SmallDatagramsAround; ++n)
            send(small, sizeof small);
        send(PingDatagram.data(), PingDatagram.size());
        for (int n = 0; n < SmallDatagramsAround; ++n)
            send(small, sizeof small);
        const std::optional<UdpSocketState> after = udpSocketState(port);
        return after && after->drops == before->drops ? OwnPing::Queued : OwnPing::MaybeDropped;
    }

    static std::optional<UdpSocketState> waitForQueuedBytes(std::uint16_t port,
                                                            std::uint64_t bytes) {
        QElapsedTimer waited;
        waited.start();
        std::optional<UdpSocketState> state;
        while ((state = udpSocketState(port)) && state->queuedBytes != bytes &&
               waited.elapsed() < QueueWaitLimitMs)
            std::this_thread::sleep_for(1ms);
        return state && state->queuedBytes == bytes ? state : std::nullopt;
    }

    void send(const std::uint8_t* data, std::size_t length) {
        if (::sendto(fd_.get(), data, length, 0, reinterpret_cast<const sockaddr*>(&target_),
                     sizeof target_) >= 0)
            ++sent_;
    }

    static constexpr qint64 WaitLimitMs = 5000;
    static constexpr qint64 QueueWaitLimitMs = 500;
    // Early enough to be handled well before the timeout, also in sanitizer builds.
    static constexpr int OwnPingAt = 5000;
    // Few enough to fit into an empty queue with the ping.
    static constexpr int SmallDatagramsAround = 32;

    GuiThreadHold guiHold_;
    Descriptor fd_;
    sockaddr_in target_{};
    std::atomic<int> sent_{0};
    std::atomic<qint64> tookMs_{0};
    std::optional<std::uint64_t> dropsBeforeFlood_;
    OwnPing ownPing_ = OwnPing::NotSent;
    std::thread thread_;
};

class DatagramFlood : public TestRunFixture {};

TEST_F(DatagramFlood, TheRunEndsOnTimeTheWindowStaysLiveAndTheNextRunPasses) {
    ServerProcess server;
    pointAt(server.tcpPort());
    shortenTimeout();
    setPortTexts({expand("{A}"), "", "", ""});
    const std::size_t memoryBefore = residentKiB(::getpid());

    // A 20 ms tick shows whether the GUI thread goes on serving its events during the flood.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    qint64 timeoutDoneAt = -1;
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, [&] {
        if (timeoutDoneAt < 0)
            timeoutDoneAt = clock.elapsed(); // after the form's own handler: the reset is done
    });

    const qint64 goPressedAt = clock.elapsed();
    mainWindow.GoClick();
    const qint64 goReturnedAt = clock.elapsed();
    lastTick = goReturnedAt;
    tick.start(20);
    Flood flood(freePorts[0], [&server] {
        // The server logs the connection once it has sent the connection's ping.
        return server.log().find(" datagrams=1 ") != std::string::npos;
    });
    // The program's own kind of loop, which wakes for every event, not a polling wait.
    QEventLoop loop;
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_GE(timeoutDoneAt, 0) << "the timeout never came";
    tick.stop();
    const std::size_t memoryAfter = residentKiB(::getpid());
    const int handled = static_cast<int>(logMessages().size());
    flood.join();

    EXPECT_GE(timeoutDoneAt - goPressedAt, TestRunFixture::ShortTimeoutMs)
        << "the run ended before its timeout";
    EXPECT_LE(timeoutDoneAt - goReturnedAt, TestRunFixture::ShortTimeoutMs + TimeoutSlackMs);
    EXPECT_LT(longestStall, LongestStallMs) << "the window stopped serving events";
    EXPECT_LT(memoryAfter - std::min(memoryAfter, memoryBefore), MemoryGrowthLimitKiB);
    EXPECT_TRUE(warnings().isEmpty());
    // Every ping the kernel queued has been handled, however many datagrams came around it.
    ASSERT_EQ(flood.dropsBeforeFlood(), std::optional<std::uint64_t>(0))
        << "the port was no longer bound when the flood began, or something other than the "
           "server had sent to it";
    const QString pingLine = expand("Received a PING message on port {A} from server.");
    const qsizetype pings = logMessages().count(pingLine);
    switch (flood.ownPing()) {
    case OwnPing::Queued:
        EXPECT_EQ(pings, 2) << "the server's ping and the flood's own";
        break;
    case OwnPing::MaybeDropped:
        EXPECT_TRUE(pings == 1 || pings == 2) << pings;
        break;
    case OwnPing::NotSent:
        EXPECT_EQ(pings, 1) << "the server's ping";
        break;
    }
    const QString outcome = mainWindow.Label1->text();
    EXPECT_EQ(outcome, QLatin1String("[PASSED]"));
    EXPECT_TRUE(limeIndicators()[0]);
    EXPECT_TRUE(mainWindow.Go->isEnabled());

    runToTimeout();
    expectSlots({"[PASSED]", "", "", ""});
    std::cout << flood.sent() << " datagrams sent in " << flood.tookMs() << " ms, " << handled
              << " log lines; timeout ended " << timeoutDoneAt - goReturnedAt
              << " ms after Go (interval " << TestRunFixture::ShortTimeoutMs
              << " ms); longest stall " << longestStall << " ms; memory +"
              << (memoryAfter - std::min(memoryAfter, memoryBefore)) / 1024 << " MiB; first run "
              << outcome.toStdString() << ", own ping in mid-flood " << describe(flood.ownPing())
              << std::endl;
}

} // namespace

#include "HostileDatagramsTest.moc"
