#include "UdpListener.h"
#include "HandOverSeams.h"
#include "PingBytes.h"
#include "PlatformErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using asio::ip::udp;

namespace {

// A port that was free a moment ago on every local IPv4 address.
std::uint16_t freePort() {
    asio::io_context io;
    udp::socket probe(io, udp::endpoint(udp::v4(), 0));
    return probe.local_endpoint().port();
}

// Runs the GUI thread's event loop until done() holds or five seconds pass.
bool processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs the GUI thread's event loop until `count()` reaches `wanted`, or stays where it is for five
// seconds: a loaded machine may take long over many deliveries, but never that long over one.
bool processEventsWhileCounting(const std::function<std::size_t()>& count, std::size_t wanted) {
    std::size_t seen = count();
    QDeadlineTimer stalled(5000);
    while (seen != wanted && !stalled.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (count() != seen) {
            seen = count();
            stalled.setRemainingTime(5000);
        }
    }
    return seen == wanted;
}

// Polls, without serving the GUI thread, until done() holds or five seconds pass.
bool pollFor(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class Sender {
public:
    Sender()
        : socket_(io_, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}
    void send(std::uint16_t port, const Bytes& datagram) {
        socket_.send_to(asio::buffer(datagram),
                        udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }

private:
    asio::io_context io_;
    udp::socket socket_;
};

struct Received {
    Bytes data;
    UdpBinding binding;
    bool onGuiThread;
};

// A bound listener that records every datagram handed to it.
struct RecordingListener {
    explicit RecordingListener(std::uint16_t port) {
        listener.OnUDPRead = [this](UdpListener& sender, std::span<const std::uint8_t> data,
                                    const UdpBinding& binding) {
            EXPECT_EQ(&sender, &listener);
            received.push_back({Bytes(data.begin(), data.end()), binding,
                                QThread::currentThread() == qApp->thread()});
        };
        listener.setDefaultPort(port);
        listener.setActive(true);
    }
    std::vector<Received> received;
    UdpListener listener;
};

TEST(UdpListener, DeliversDatagramsOnTheGuiThreadInOrder) {
    const std::uint16_t port = freePort();
    RecordingListener recorder(port);
    ASSERT_TRUE(recorder.listener.Active());
    Sender sender;
    const std::vector<Bytes> sent = {PingDatagram, {1}, {2, 3}, {4, 5, 6}, {7}};
    for (const Bytes& datagram : sent)
        sender.send(port, datagram);

    ASSERT_TRUE(processEventsUntil([&] { return recorder.received.size() == sent.size(); }));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(recorder.received[i].data, sent[i]);
        EXPECT_EQ(recorder.received[i].binding.PeerIP, "127.0.0.1");
        EXPECT_EQ(recorder.received[i].binding.PeerPort, sender.port());
        EXPECT_TRUE(recorder.received[i].onGuiThread);
    }
}

TEST(UdpListener, DeliversOnlyDatagramsOfOneToBufferSizeBytes) {
    const std::uint16_t port = freePort();
    RecordingListener recorder(port);
    Sender sender;
    const Bytes full(UdpListener::BufferSize, 0x5A);
    Bytes fullWithTail = full;
    fullWithTail.back() = 0x77;
    sender.send(port, {});
    sender.send(port, Bytes(UdpListener::BufferSize + 1, 1));
    sender.send(port, Bytes(20000, 2));
    sender.send(port, fullWithTail);
    sender.send(port, {9});

    ASSERT_TRUE(processEventsUntil([&] { return recorder.received.size() >= 2; }));
    EXPECT_EQ(recorder.received[0].data, fullWithTail);
    EXPECT_EQ(recorder.received[1].data, Bytes{9});
}

// The receiving thread holds the first datagram until the GUI thread serves it, so the socket must
// keep the rest of a back-to-back burst meanwhile.
TEST(UdpListener, KeepsABurstOfAThousandPingsSentBeforeTheFirstIsServed) {
    const std::uint16_t port = freePort();
    RecordingListener recorder(port);
    Sender sender;
    constexpr std::size_t Burst = 1000;
    for (std::size_t i = 0; i < Burst; ++i)
        sender.send(port, PingDatagram);

    ASSERT_TRUE(processEventsWhileCounting([&] { return recorder.received.size(); }, Burst))
        << recorder.received.size() << " of " << Burst << " arrived";
}

TEST(UdpListener, RefusesHeldPortsAndNumbersOutsideThePortRange) {
    asio::io_context io;
    udp::socket holder(io, udp::endpoint(udp::v4(), 0));
    const std::uint16_t free = freePort();
    for (const std::int32_t port :
         {std::int32_t{holder.local_endpoint().port()}, 0, -5, 65536, 70000, free + 65536}) {
        SCOPED_TRACE(port);
        UdpListener listener;
        listener.setDefaultPort(port);
        EXPECT_THROW(listener.setActive(true), ESocketError);
        EXPECT_FALSE(listener.Active());
    }
    // The refused number free + 65536 left its low 16 bits unbound.
    udp::socket lowBits(io, udp::endpoint(udp::v4(), free));
    EXPECT_TRUE(lowBits.is_open());
    // The range's own ends bind, where this process may bind them and no other holds them now.
    for (const std::uint16_t end : {std::uint16_t{1}, std::uint16_t{65535}}) {
        SCOPED_TRACE(end);
        std::error_code held;
        udp::socket probe(io);
        probe.open(udp::v4(), held);
        if (!held)
            probe.bind(udp::endpoint(udp::v4(), end), held);
        probe.close();
        if (held)
            continue;
        UdpListener listener;
        listener.setDefaultPort(end);
        EXPECT_NO_THROW(listener.setActive(true));
        EXPECT_TRUE(listener.Active());
    }
}

TEST(UdpListener, FreesThePortAtOnceWhenDeactivatedOrDestroyed) {
    const std::uint16_t port = freePort();
    auto first = std::make_unique<UdpListener>();
    first->setDefaultPort(port);
    first->setActive(true);
    first->setActive(true); // already active: nothing happens
    EXPECT_TRUE(first->Active());
    first->setActive(false);
    EXPECT_FALSE(first->Active());

    std::optional<RecordingListener> second(std::in_place, port);
    first.reset(); // destroying a deactivated listener is safe
    second.reset();
    RecordingListener third(port);
    Sender().send(port, {42});
    ASSERT_TRUE(processEventsUntil([&] { return third.received.size() == 1; }));
    EXPECT_EQ(third.received[0].data, Bytes{42});
}

TEST(UdpListener, ServesHandOversInsideAModalLoop) {
    const std::uint16_t port = freePort();
    RecordingListener recorder(port);
    QMessageBox box(QMessageBox::Information, "Information", "waiting");
    bool handledInsideBox = false;
    const UdpListener::ReadEvent record = recorder.listener.OnUDPRead;
    recorder.listener.OnUDPRead = [&](UdpListener& sender, std::span<const std::uint8_t> data,
                                      const UdpBinding& binding) {
        record(sender, data, binding);
        handledInsideBox = box.isVisible();
        box.accept();
    };
    QTimer::singleShot(0, [&] { Sender().send(port, {1}); });
    QTimer::singleShot(5000, &box, &QMessageBox::reject); // ends the test if nothing arrives
    box.exec();
    EXPECT_TRUE(handledInsideBox);
    EXPECT_EQ(recorder.received.size(), 1u);
}

// Both calls wait for the GUI thread before it serves either: the second still runs inside the
// modal loop that the first opens, not once that loop has ended.
TEST(UdpListener, ServesACallThatWaitedBehindTheOneThatOpensAModalLoop) {
    const std::uint16_t boxPort = freePort();
    const std::uint16_t laterPort = freePort();
    RecordingListener opensBox(boxPort);
    RecordingListener later(laterPort);
    QMessageBox box(QMessageBox::Information, "Information", "waiting");
    opensBox.listener.OnUDPRead = [&](UdpListener&, std::span<const std::uint8_t>,
                                      const UdpBinding&) {
        QTimer::singleShot(5000, &box, &QMessageBox::reject); // ends the test if nothing comes
        box.exec();
    };
    bool handledInsideBox = false;
    later.listener.OnUDPRead = [&](UdpListener&, std::span<const std::uint8_t>, const UdpBinding&) {
        handledInsideBox = box.isVisible();
        box.accept();
    };
    Sender sender;
    sender.send(boxPort, {1});
    ASSERT_TRUE(WaitForPendingHandOvers(1));
    sender.send(laterPort, {2});
    ASSERT_TRUE(WaitForPendingHandOvers(2));

    ASSERT_TRUE(processEventsUntil([&] { return PendingHandOvers() == 0; }));
    EXPECT_TRUE(handledInsideBox);
}

TEST(UdpListener, DropsTheHandOverOfADestroyedListenerAndServesTheOthers) {
    const std::uint16_t port = freePort();
    auto doomed = std::make_unique<RecordingListener>(port);
    const std::uint16_t otherPort = freePort();
    auto doomedCalls = std::make_shared<int>(0);
    doomed->listener.OnUDPRead = [doomedCalls](UdpListener&, std::span<const std::uint8_t>,
                                               const UdpBinding&) { ++*doomedCalls; };
    RecordingListener other(otherPort);
    Sender sender;
    sender.send(port, {1});
    sender.send(otherPort, {2});
    ASSERT_TRUE(WaitForPendingHandOvers(2)) << "both datagrams must wait for the GUI thread";

    doomed.reset();
    ASSERT_EQ(other.received.size(), 1u) << "the other listener's call is served meanwhile";
    EXPECT_EQ(other.received[0].data, Bytes{2});
    QCoreApplication::processEvents();
    EXPECT_EQ(*doomedCalls, 0);

    // The destroyed listener may have held the GUI thread's pending wake-up; later calls still
    // get one.
    sender.send(otherPort, {3});
    ASSERT_TRUE(processEventsUntil([&] { return other.received.size() == 2; }));
    EXPECT_EQ(other.received[1].data, Bytes{3});
}

// A call handed over just as the destroyed listener's thread ends, while the GUI thread is busy
// with another call, is still served before the destruction returns: the listener it is for may be
// destroyed next, which would drop it.
TEST(UdpListener, DestructionServesHandOversThatArriveAsItsThreadEnds) {
    const std::uint16_t doomedPort = freePort();
    const std::uint16_t busyPort = freePort();
    const std::uint16_t laterPort = freePort();
    Sender sender;
    std::atomic<bool> busyRunning = false;
    std::optional<HoldStoppedReceiver> hold;
    hold.emplace(
        doomedPort,
        [&] {
            sender.send(busyPort, {1});
            pollFor([&] { return busyRunning.load(); });
            sender.send(laterPort, {2});
            WaitForPendingHandOvers(1);
        },
        HoldStoppedReceiver::Release::AfterMeanwhile);
    auto doomed = std::make_unique<UdpListener>();
    doomed->setDefaultPort(doomedPort);
    doomed->setActive(true);
    UdpListener busy;
    bool endedBeforeBusyReturned = false;
    busy.OnUDPRead = [&](UdpListener&, std::span<const std::uint8_t>, const UdpBinding&) {
        busyRunning = true;
        endedBeforeBusyReturned = pollFor([&] { return hold->threadEnded(); });
    };
    busy.setDefaultPort(busyPort);
    busy.setActive(true);
    RecordingListener later(laterPort);

    doomed.reset();
    ASSERT_TRUE(endedBeforeBusyReturned) << "the scene did not come about: the test proves nothing";
    ASSERT_EQ(later.received.size(), 1u) << "handed over as the destruction's wait ended";
    EXPECT_EQ(later.received[0].data, Bytes{2});
}

TEST(UdpListener, ReceivesOnAfterAHandlerThrows) {
    const std::uint16_t port = freePort();
    UdpListener listener;
    std::vector<Bytes> handled;
    listener.OnUDPRead = [&](UdpListener&, std::span<const std::uint8_t> data, const UdpBinding&) {
        handled.emplace_back(data.begin(), data.end());
        if (handled.size() == 1)
            throw std::runtime_error("handler failed");
        throw EAbort();
    };
    listener.setDefaultPort(port);
    listener.setActive(true);
    Sender sender;
    for (std::uint8_t i = 1; i <= 3; ++i)
        sender.send(port, {i});
    ASSERT_TRUE(processEventsUntil([&] { return handled.size() == 3; }));
    EXPECT_EQ(handled, (std::vector<Bytes>{{1}, {2}, {3}}));
}

TEST(UdpListener, AHandlerMayDestroyItsOwnListener) {
    const std::uint16_t port = freePort();
    auto listener = std::make_unique<UdpListener>();
    Bytes seen;
    std::string peer;
    listener->OnUDPRead = [&](UdpListener&, std::span<const std::uint8_t> data,
                              const UdpBinding& binding) {
        listener.reset();
        // The datagram and the binding stay valid for the rest of the call.
        seen.assign(data.begin(), data.end());
        peer = binding.PeerIP;
    };
    listener->setDefaultPort(port);
    listener->setActive(true);
    Sender().send(port, {7, 8});
    ASSERT_TRUE(processEventsUntil([&] { return listener == nullptr; }));
    EXPECT_EQ(seen, (Bytes{7, 8}));
    EXPECT_EQ(peer, "127.0.0.1");
    RecordingListener again(port);
    EXPECT_TRUE(again.listener.Active());
}

} // namespace
