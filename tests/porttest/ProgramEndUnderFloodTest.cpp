// Runs the real program on an X server of its own, four ports bound and flooded with ping
// datagrams, and ends it in each way a session can end: the display goes away, Exit, a signal.
// Whatever ends it, the process must be gone within a second and its ports free.
#include "ChildProcessFromQt.h"
#include "DrivenProgram.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "UdpSink.h"
#include "VirtualDisplay.h"

#include <signal.h>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int EndLimitMs = 1000;
constexpr std::chrono::milliseconds HangLimit{20000};
constexpr std::chrono::milliseconds StartLimit{20000};
constexpr auto FloodBeforeTheEnd = std::chrono::milliseconds(500);
constexpr auto FloodLimit = std::chrono::seconds(20);

enum class Ending { DisplayGone, ExitPressed, Terminated };

struct EndCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

// Sends ping datagrams to the ports until stopped, at most FloodLimit long.
class Flood {
public:
    explicit Flood(const std::vector<std::uint16_t>& ports)
        : thread_([this, ports] {
            const auto end = std::chrono::steady_clock::now() + FloodLimit;
            while (!stop_ && std::chrono::steady_clock::now() < end)
                for (const std::uint16_t port : ports)
                    SendDatagram(port, PingDatagram);
        }) {}
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Go's handler has returned, so the ports are bound, once the driver reports the main window; with
// Exit, the driver reports the log window just before it presses Exit. No ports: Go is not pressed.
QString stepsFor(const std::vector<std::uint16_t>& ports, Ending ending) {
    QString steps = QStringLiteral("answer-boxes");
    for (std::size_t slot = 0; slot < ports.size(); ++slot)
        steps += QStringLiteral(";text:Port%1=%2").arg(slot + 1).arg(ports[slot]);
    if (!ports.empty())
        steps += QStringLiteral(";click:Go");
    steps += QStringLiteral(";report:TForm1");
    if (ending == Ending::ExitPressed)
        return steps + QStringLiteral(";wait:%1;report:TLogForm;click:Exit")
                           .arg(std::chrono::milliseconds(FloodBeforeTheEnd).count());
    return steps + QStringLiteral(";wait:60000");
}

bool waitForLine(ChildProcess& program, const QString& line) {
    const std::optional<std::string> next = program.outputLine(StartLimit);
    return next && QString::fromStdString(*next).trimmed() == line;
}

struct Ended {
    bool inTime = false;
    qint64 afterMs = -1; // from the moment it was told to end
    int exitCode = -1;
    std::string errors;
};

// Starts the real program on its own display, binds `ports` and floods them, then ends it.
Ended runAndEnd(Ending ending, const std::vector<std::uint16_t>& ports) {
    VirtualDisplay display;
    QProcessEnvironment environment = DrivenProgramEnvironment(stepsFor(ports, ending));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    ChildProcess program = StartPiped({PT_PORT_TESTER}, environment);
    Ended ended;
    if (!waitForLine(program, QStringLiteral("TForm1 visible"))) {
        ended.errors = "did not start: " + program.takeErrors();
        return ended;
    }
    QElapsedTimer clock;
    std::optional<ChildProcess::End> end;
    {
        const Flood flood(ports);
        if (ending == Ending::ExitPressed) {
            waitForLine(program, QStringLiteral("TLogForm hidden"));
        } else {
            std::this_thread::sleep_for(FloodBeforeTheEnd);
            if (ending == Ending::DisplayGone)
                display.kill();
            else
                program.signal(SIGTERM);
        }
        clock.start();
        end = program.waitFor(HangLimit);
        ended.afterMs = clock.elapsed();
    }
    ended.inTime = end.has_value();
    if (!end) {
        program.signal(SIGKILL);
        end = program.wait();
    }
    ended.exitCode = end->code;
    ended.errors = program.takeErrors();
    return ended;
}

class ProgramEndUnderFlood : public testing::TestWithParam<EndCase> {};

} // namespace

// The same program ended the same way with no port bound tells what the ending itself costs on
// this build (a sanitizer's exit takes seconds); the flooded ports may add at most a second.
TEST_P(ProgramEndUnderFlood, EndsWithinASecondAndFreesItsPorts) {
    const Ending ending = GetParam().ending;
    std::vector<std::uint16_t> ports;
    for (int slot = 0; slot < 4; ++slot)
        ports.push_back(FreeUdpPort());

    const Ended idle = runAndEnd(ending, {});
    ASSERT_TRUE(idle.inTime) << "the idle program did not end; stderr: " << idle.errors;
    const Ended flooded = runAndEnd(ending, ports);

    EXPECT_TRUE(flooded.inTime) << "the program did not end; stderr: " << flooded.errors;
    EXPECT_LE(flooded.afterMs, idle.afterMs + EndLimitMs)
        << "idle it ended after " << idle.afterMs << " ms";
    if (ending == Ending::ExitPressed) {
        EXPECT_EQ(flooded.exitCode, 0) << flooded.errors;
    }
    for (const std::uint16_t port : ports)
        EXPECT_NO_THROW(UdpSink("0.0.0.0", port)) << "port " << port << " is still bound";
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEndUnderFlood,
                         testing::Values(EndCase{"DisplayGone", Ending::DisplayGone},
                                         EndCase{"ExitPressed", Ending::ExitPressed},
                                         EndCase{"Terminated", Ending::Terminated}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });
