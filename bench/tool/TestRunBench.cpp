// The two ends of a test run, each timed alone: Go with four ports against the real test server,
// and the reset of four bound listeners at the time-out.
#include "BenchForms.h"
#include "LoopbackPorts.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DatagramWait = std::chrono::milliseconds(2000);

// Each port is drawn on its own, so the same one can come up twice; the four must differ because
// the slots are bound at the same time.
std::array<std::uint16_t, 4> fourFreePorts() {
    std::array<std::uint16_t, 4> ports{};
    for (std::size_t n = 0; n < ports.size(); ++n) {
        ports[n] = FreeUdpPort();
        for (std::size_t earlier = 0; earlier < n; ++earlier) {
            if (ports[earlier] == ports[n]) {
                // Draws this slot again: if ports[2] equals ports[0], n drops to 1 and the loop's
                // ++n brings it back to 2. A match needs an earlier slot, so n is at least 1 here
                // and cannot wrap below zero.
                --n;
                break;
            }
        }
    }
    return ports;
}

std::array<QLineEdit*, 4> portEdits(TForm1& form) {
    return {form.Port1, form.Port2, form.Port3, form.Port4};
}

// Points at the form's own unique_ptrs, so ownership stays with the form and a caller sees
// whichever listener a slot holds at that moment.
std::array<std::unique_ptr<UdpListener>*, 4> listeners(TForm1& form) {
    return {&form.IdUDPServer1, &form.IdUDPServer2, &form.IdUDPServer3, &form.IdUDPServer4};
}

bool allPassed(TForm1& form) {
    for (const TLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4}) {
        if (label->text() != QStringLiteral("[PASSED]")) {
            return false;
        }
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The test server to ask, as 127.0.0.1:PORT in PT_BENCH_SERVER (scripts/bench starts one).
int serverPort() {
    const char* server = std::getenv("PT_BENCH_SERVER");
    if (server == nullptr) {
        return 0;
    }
    const std::string text = server;
    return std::atoi(text.substr(text.rfind(':') + 1).c_str());
}

void GoClick(benchmark::State& state) {
    const int port = serverPort();
    if (port == 0) {
        state.SkipWithError("PT_BENCH_SERVER is not set");
        return;
    }
    TForm1& form = benchForms().mainWindow;
    form.TCP.setHost(QStringLiteral("127.0.0.1"));
    form.TCP.setPort(port);
    const auto ports = fourFreePorts();
    for (std::size_t slot = 0; slot < ports.size(); ++slot) {
        portEdits(form)[slot]->setText(QString::number(ports[slot]));
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        form.GoClick();
        // Only the call itself is timed; the wait for the four labels below stays out of the
        // figure.
        state.SetIterationTime(secondsSince(start));
        // The run is complete once every slot passed; the time-out's handler then ends it.
        const bool passed = runEventLoopUntil([&] { return allPassed(form); }, DatagramWait);
        // Runs before the result is checked, so that a run that timed out is ended as well.
        form.TCPTimeoutTimer();
        if (!passed || modalBoxShown()) {
            state.SkipWithError("a run did not pass all four ports");
            return;
        }
    }
}
BENCHMARK(GoClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void ListenerReset(benchmark::State& state) {
    TForm1& form = benchForms().mainWindow;
    const auto ports = fourFreePorts();
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < ports.size(); ++slot) {
            // The handler timed below resets the listeners, so each iteration binds them again to
            // the same four ports, outside the timed span.
            UdpListener& listener = **listeners(form)[slot];
            listener.setDefaultPort(ports[slot]);
            listener.setActive(true);
        }
        const auto start = Clock::now();
        form.TCPTimeoutTimer();
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(ListenerReset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
