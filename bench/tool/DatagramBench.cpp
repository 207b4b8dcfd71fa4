// Datagrams into one bound slot: how many the tool handles and logs per second when paced so that
// none drop, what a burst leaves, and what the log costs in memory; next to the reference, a plain
// QPlainTextEdit taking lines as fast as it can.
#include "BenchForms.h"
#include "LoopbackPorts.h"
#include "PingProtocol.h"
#include "ProcessMemory.h"
#include "UdpTraffic.h"

#include <benchmark/benchmark.h>

#include <QPlainTextEdit>

#include <unistd.h>

#include <thread>

namespace {

constexpr std::chrono::duration<double> MeasuredTime{1.5};
// Datagrams sent ahead of those handled: far fewer than the socket's receive buffer holds.
constexpr std::uint64_t PacingWindow = 32;
constexpr int BurstSize = 1000;
constexpr int LinesForMemory = 100'000;
constexpr auto SettleLimit = std::chrono::milliseconds(5000);
const QString ReferenceLine =
    QStringLiteral("12:34:56 : Received a PING message on port 5060 from server.");

// Slot 1 bound to a free port, every datagram it handles counted.
class CountedSlot {
public:
    CountedSlot()
        : form(benchForms().mainWindow)
        , port(FreeUdpPort()) {
        benchForms().logWindow.LogMemo->clear();
        form.Port1->setText(QString::number(port));
        UdpListener& listener = *form.IdUDPServer1;
        listener.setDefaultPort(port);
        listener.setActive(true);
        listener.OnUDPRead = [this, handler = listener.OnUDPRead](
                                 UdpListener& sender, std::span<const std::uint8_t> data,
                                 const UdpBinding& binding) {
            handler(sender, data, binding);
            handled.fetch_add(1, std::memory_order_release);
        };
        dropsBefore = udpDrops(port);
    }
    ~CountedSlot() {
        form.TCPTimeoutTimer();
        benchForms().logWindow.LogMemo->clear();
    }
    CountedSlot(const CountedSlot&) = delete;
    CountedSlot& operator=(const CountedSlot&) = delete;

    std::uint64_t drops() const { return udpDrops(port) - dropsBefore; }

    TForm1& form;
    const std::uint16_t port;
    std::atomic<std::uint64_t> handled{0};

private:
    std::uint64_t dropsBefore = 0;
};

// Runs the event loop while `send` runs on a thread of its own, then until nothing more comes.
void serveWhileSending(CountedSlot& slot, const std::function<std::uint64_t()>& send) {
    std::atomic<bool> sending{true};
    std::atomic<std::uint64_t> sent{0};
    std::thread sender([&] {
        sent = send();
        sending = false;
    });
    runEventLoopUntil([&] { return !sending && slot.handled + slot.drops() >= sent; },
                      std::chrono::duration_cast<std::chrono::milliseconds>(MeasuredTime) +
                          SettleLimit);
    sender.join();
}

void DatagramsLogged(benchmark::State& state) {
    for (auto _ : state) {
        CountedSlot slot;
        PingSender sender(slot.port);
        const auto start = std::chrono::steady_clock::now();
        serveWhileSending(slot,
                          [&] { return sender.paced(MeasuredTime, PacingWindow, slot.handled); });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["per_second"] = static_cast<double>(slot.handled) / seconds;
        state.counters["dropped"] = static_cast<double>(slot.drops());
    }
}
BENCHMARK(DatagramsLogged)->Iterations(1)->Unit(benchmark::kMillisecond);

void PlainTextAppends(benchmark::State& state) {
    for (auto _ : state) {
        QPlainTextEdit memo;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + MeasuredTime;
        std::uint64_t lines = 0;
        while (std::chrono::steady_clock::now() < end) {
            memo.appendPlainText(ReferenceLine);
            ++lines;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["per_second"] = static_cast<double>(lines) / seconds;
    }
}
BENCHMARK(PlainTextAppends)->Iterations(1)->Unit(benchmark::kMillisecond);

void Burst1000(benchmark::State& state) {
    for (auto _ : state) {
        CountedSlot slot;
        PingSender sender(slot.port);
        serveWhileSending(slot, [&] {
            sender.burst(BurstSize);
            return BurstSize;
        });
        state.counters["dropped"] = static_cast<double>(slot.drops());
        state.counters["handled"] = static_cast<double>(slot.handled);
    }
}
BENCHMARK(Burst1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Lines logged by the datagram handler itself, as ping datagrams on slot 1 log them. Meant for a
// fresh process: memory freed by an earlier run would be reused and hide the growth.
void LogMemoryGrowth(benchmark::State& state) {
    for (auto _ : state) {
        CountedSlot slot;
        const auto ping = EncodePingRequest(PingCode);
        const UdpBinding sender{"127.0.0.1", slot.port};
        QCoreApplication::processEvents();
        const std::size_t before = residentKiB(::getpid());
        for (int line = 0; line < LinesForMemory; ++line) {
            slot.form.IdUDPServer1UDPRead(*slot.form.IdUDPServer1, ping, sender);
        }
        QCoreApplication::processEvents();
        state.counters["kib"] =
            static_cast<double>(residentKiB(::getpid())) - static_cast<double>(before);
    }
}
BENCHMARK(LogMemoryGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
