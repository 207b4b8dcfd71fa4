// Runs the real program on an X server of its own, four ports bound and flooded with ping
// datagrams, and ends it in each way a session can end: the display goes away, Exit, a signal.
// Whatever ends it, the process must be gone within a second and its ports free.
#include "DrivenProgram.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "UdpSink.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr int EndLimitMs = 1000;
constexpr int StartLimitMs = 20000;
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
    explicit Flood(const std::array<std::uint16_t, 4>& ports)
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
// Exit, the driver reports the log window just before it presses Exit.
QString stepsFor(const std::array<std::uint16_t, 4>& ports, Ending ending) {
    QString steps = QStringLiteral("answer-boxes");
    for (std::size_t slot = 0; slot < ports.size(); ++slot)
        steps += QStringLiteral(";text:Port%1=%2").arg(slot + 1).arg(ports[slot]);
    steps += QStringLiteral(";click:Go;report:TForm1");
    if (ending == Ending::ExitPressed)
        return steps + QStringLiteral(";wait:%1;report:TLogForm;click:Exit")
                           .arg(std::chrono::milliseconds(FloodBeforeTheEnd).count());
    return steps + QStringLiteral(";wait:60000");
}

bool waitForLine(QProcess& program, const QByteArray& line) {
    while (!program.canReadLine())
        if (!program.waitForReadyRead(StartLimitMs))
            return false;
    return program.readLine().trimmed() == line;
}

class ProgramEndUnderFlood : public testing::TestWithParam<EndCase> {};

} // namespace

TEST_P(ProgramEndUnderFlood, EndsWithinASecondAndFreesItsPorts) {
    const Ending ending = GetParam().ending;
    VirtualDisplay display;
    std::array<std::uint16_t, 4> ports{};
    for (std::uint16_t& port : ports)
        port = FreeUdpPort();
    QProcessEnvironment environment = DrivenProgramEnvironment(stepsFor(ports, ending));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PT_PORT_TESTER), {});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    ASSERT_TRUE(waitForLine(program, "TForm1 visible")) << program.readAllStandardError().data();

    bool ended = false;
    {
        const Flood flood(ports);
        if (ending == Ending::ExitPressed) {
            ASSERT_TRUE(waitForLine(program, "TLogForm hidden"));
        } else {
            std::this_thread::sleep_for(FloodBeforeTheEnd);
            if (ending == Ending::DisplayGone)
                display.kill();
            else
                program.terminate();
        }
        ended = program.waitForFinished(EndLimitMs);
    }
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const std::string errors = program.readAllStandardError().toStdString();

    EXPECT_TRUE(ended) << "the program did not end; stderr: " << errors;
    if (ending == Ending::ExitPressed) {
        EXPECT_EQ(program.exitCode(), 0) << errors;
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
