// A test run while a flood of datagrams of every size pours into its bound port.
#include "ProcessMemory.h"
#include "ServerProcess.h"
#include "TestRunFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Sends the flood from a thread of its own; none of its datagrams starts with the PING code.
class Flood {
public:
    explicit Flood(std::uint16_t port)
        : thread_([this, port] { pour(port); }) {}

    int sent() const { return sent_; }
    qint64 tookMs() const { return tookMs_; }
    void join() { thread_.join(); }

private:
    void pour(std::uint16_t port) {
        QElapsedTimer clock;
        clock.start();
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::mt19937 random(6);
        std::uniform_int_distribution<std::size_t> size(0, LargestDatagram);
        std::vector<std::uint8_t> bytes(LargestDatagram);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        bytes[0] = 0x00; // never AB 3B 01 00
        for (int i = 0; i < FloodDatagrams; ++i) {
            const std::size_t length =
                i % 2 == 0 ? EdgeSizes[(i / 2) % std::size(EdgeSizes)] : size(random);
            bytes[1] = static_cast<std::uint8_t>(i);
            if (::sendto(fd, bytes.data(), length, 0, reinterpret_cast<sockaddr*>(&target),
                         sizeof target) >= 0)
                ++sent_;
            if (i % BurstSize == BurstSize - 1)
                std::this_thread::sleep_for(1ms);
        }
        ::close(fd);
        tookMs_ = clock.elapsed();
    }

    std::atomic<int> sent_{0};
    std::atomic<qint64> tookMs_{0};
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

    mainWindow.GoClick();
    const qint64 goReturnedAt = clock.elapsed();
    lastTick = goReturnedAt;
    tick.start(20);
    Flood flood(freePorts[0]);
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

    EXPECT_LE(timeoutDoneAt - goReturnedAt, TestRunFixture::ShortTimeoutMs + TimeoutSlackMs);
    EXPECT_LT(longestStall, LongestStallMs) << "the window stopped serving events";
    EXPECT_LT(memoryAfter - std::min(memoryAfter, memoryBefore), MemoryGrowthLimitKiB);
    EXPECT_TRUE(warnings().isEmpty());
    // The run's outcome is there: passed or failed, never neither (the ping may drown).
    const QString outcome = mainWindow.Label1->text();
    EXPECT_TRUE(outcome == QLatin1String("[PASSED]") || outcome == QLatin1String("[FAILED]"));
    EXPECT_EQ(limeIndicators()[0], outcome == QLatin1String("[PASSED]"));
    EXPECT_TRUE(mainWindow.Go->isEnabled());

    runToTimeout();
    expectSlots({"[PASSED]", "", "", ""});
    std::cout << flood.sent() << " datagrams sent in " << flood.tookMs() << " ms, " << handled
              << " log lines; timeout ended " << timeoutDoneAt - goReturnedAt
              << " ms after Go (interval " << TestRunFixture::ShortTimeoutMs
              << " ms); longest stall " << longestStall << " ms; memory +"
              << (memoryAfter - std::min(memoryAfter, memoryBefore)) / 1024 << " MiB; first run "
              << outcome.toStdString() << std::endl;
}

} // namespace
