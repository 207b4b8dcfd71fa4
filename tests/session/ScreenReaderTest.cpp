// The real program as a screen reader meets it: on a desktop of its own (Xvfb, openbox) with a
// session bus of its own, read through AT-SPI by a real assistive-technology client
// (screen_reader.py on Debian's pyatspi), which also types the ports and presses Go and a link.
#include "BuildSettings.h"
#include "ChildProcessFromQt.h"
#include "DesktopSession.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "RecordingXdgOpen.h"
#include "SessionBus.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

constexpr std::chrono::milliseconds ReplyLimit{30000};
constexpr int RecordLimitMs = 10000;
constexpr std::chrono::milliseconds PingEvery{100};
constexpr std::chrono::milliseconds NoWait{0};
// As long as a program is given to end before it is killed.
constexpr std::chrono::milliseconds ProgramEndLimit{30000};

// The client's standard output, line by line; every line it has printed is kept for the failure
// messages.
class Client {
public:
    explicit Client(const QProcessEnvironment& environment)
        : process_({"/usr/bin/python3", PT_SCREEN_READER, "port-tester"},
                   {.input = ChildProcess::Piped,
                    .output = ChildProcess::Piped,
                    .errors = ChildProcess::Piped,
                    .environment = VariablesOf(environment)}) {}
    // One that has not ended in time after its input closed is killed when process_ goes.
    ~Client() {
        process_.closeInput();
        process_.waitFor(ReplyLimit);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Waits for a line that `matches`; false when the client ends or the time is up. `whileWaiting`
    // runs between reads.
    bool waitFor(
        const std::function<bool(const QString&)>& matches,
        const std::function<void()>& whileWaiting = [] {}) {
        const QDeadlineTimer deadline(ReplyLimit);
        while (!deadline.hasExpired()) {
            while (const std::optional<std::string> line = process_.outputLine(NoWait)) {
                if (seen(*line, matches))
                    return true;
            }
            whileWaiting();
            const std::optional<std::string> line = process_.outputLine(PingEvery);
            if (line && seen(*line, matches))
                return true;
            if (!line && process_.ended())
                return false;
        }
        return false;
    }
    bool waitForLine(const QString& line) {
        return waitFor([&](const QString& candidate) { return candidate == line; });
    }
    // Runs a command; the lines it printed before its "done", or nothing when it failed.
    std::optional<QStringList> command(const QString& text) {
        const qsizetype from = seen_.size();
        process_.write((text + '\n').toStdString());
        if (!waitFor([](const QString& line) {
                return line == QLatin1String("done") || line.startsWith(QLatin1String("failed"));
            }) ||
            seen_.last() != QLatin1String("done"))
            return std::nullopt;
        return seen_.mid(from, seen_.size() - from - 1);
    }
    std::string transcript() const {
        return (seen_.join('\n') + '\n' + QString::fromStdString(process_.takeErrors()))
            .toStdString();
    }

private:
    bool seen(const std::string& line, const std::function<bool(const QString&)>& matches) {
        seen_ << QString::fromStdString(line).trimmed();
        return matches(seen_.last());
    }

    mutable ChildProcess process_;
    QStringList seen_;
};

// A control as the client reads it.
struct Control {
    QString role;
    QString description;
    QStringList states;
    QString actions;
};

// The controls of a "tree" answer by role and accessible name, "ROLE|NAME".
std::map<QString, Control> byName(const std::optional<QStringList>& tree) {
    std::map<QString, Control> controls;
    for (const QString& line : tree.value_or(QStringList())) {
        const QStringList fields = line.mid(QStringLiteral("control ").size()).split('|');
        if (fields.size() == 5)
            controls[fields[0] + '|' + fields[1]] = {fields[0], fields[2], fields[3].split(','),
                                                     fields[4]};
    }
    return controls;
}

QString indicatorDescription(int slot) {
    return QStringLiteral("Lime when UDP port %1 passed the test, red when not").arg(slot);
}

QString statusDescription(int slot) {
    return QStringLiteral("The result of slot %1").arg(slot);
}

void expectControl(const std::map<QString, Control>& controls, const QString& name,
                   const QString& role, const QString& description, const QString& actions,
                   const std::optional<bool> checked = std::nullopt) {
    SCOPED_TRACE((role + ' ' + name).toStdString());
    const auto found = controls.find(role + '|' + name);
    ASSERT_NE(found, controls.end());
    EXPECT_EQ(found->second.description, description);
    EXPECT_EQ(found->second.actions, actions);
    if (checked) {
        EXPECT_EQ(found->second.states.contains(QStringLiteral("checked")), *checked);
    }
}

} // namespace

TEST(ScreenReader, TellsTheSlotsApartReadsEachVerdictAndOpensTheLinks) {
    const DesktopSession session;
    const SessionBus bus;
    const RecordingXdgOpen xdgOpen;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"),
                       xdgOpen.folder() + ':' + environment.value(QStringLiteral("PATH")));
    environment.remove(QStringLiteral("BROWSER"));

    Client client(environment);
    // The program driver only answers the warning box that Go shows when no test server listens
    // on this machine; the client does all the rest.
    QProcessEnvironment programEnvironment = environment;
    programEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PT_PROGRAM_DRIVER));
    programEnvironment.insert(QStringLiteral("PT_DRIVE"), QStringLiteral("answer-boxes"));
    programEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                              environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                  QStringLiteral(":verify_asan_link_order=0"));
    std::optional<ChildProcess> program;
    ASSERT_NO_THROW(program.emplace(StartPiped({PT_PORT_TESTER}, programEnvironment)));
    ASSERT_TRUE(client.waitForLine(QStringLiteral("ready"))) << client.transcript();

    const auto before = byName(client.command(QStringLiteral("tree")));
    const QString host = QString::fromUtf8(BuildSettings::TestServerHost);
    const QString press = QStringLiteral("Press");
    expectControl(before, host, QStringLiteral("link"),
                  QStringLiteral("Opens http://%1/").arg(host), press);
    expectControl(before, QStringLiteral("Help"), QStringLiteral("link"),
                  QStringLiteral("Opens http://%1/forum_post_4556.html").arg(host), press);
    // Out of the Tab order, as before.
    for (const QString& link : {host, QStringLiteral("Help")}) {
        const auto found = before.find(QStringLiteral("link|") + link);
        EXPECT_TRUE(found != before.end() &&
                    !found->second.states.contains(QStringLiteral("focusable")))
            << link.toStdString();
    }
    for (int slot = 1; slot <= 4; ++slot) {
        expectControl(before, QStringLiteral("UDP port %1").arg(slot), QStringLiteral("text"),
                      QStringLiteral("The UDP port that slot %1 tests").arg(slot),
                      QStringLiteral("SetFocus"));
        expectControl(before, QStringLiteral("Port %1: not passed").arg(slot),
                      QStringLiteral("image"), indicatorDescription(slot), QString(), false);
        expectControl(before, QStringLiteral("Port %1: no result").arg(slot),
                      QStringLiteral("label"), statusDescription(slot), QString());
    }
    // Before any verdict there is nothing to announce.
    const auto notice = before.find(QStringLiteral("notification|"));
    EXPECT_TRUE(notice != before.end() &&
                !notice->second.states.contains(QStringLiteral("showing")));
    if (HasFailure())
        ADD_FAILURE() << client.transcript();

    // Slot 1 gets its ping datagram; slot 2's "0" is never bound, so it fails at the timeout.
    const std::uint16_t port = FreeUdpPort();
    ASSERT_TRUE(client.command(QStringLiteral("set UDP port 1=%1").arg(port)))
        << client.transcript();
    ASSERT_TRUE(client.command(QStringLiteral("set UDP port 2=0"))) << client.transcript();
    ASSERT_TRUE(client.command(QStringLiteral("press Go"))) << client.transcript();
    const auto ping = [port] { SendDatagram(port, PingDatagram); };
    EXPECT_TRUE(client.waitFor(
        [](const QString& line) {
            return line ==
                   QLatin1String("event object:state-changed:checked|image|Port 1: passed|1");
        },
        ping))
        << client.transcript();
    // Announced as it comes: a notification shows with the verdict.
    EXPECT_TRUE(client.waitForLine(
        QStringLiteral("event object:state-changed:showing|notification|Port 1: passed|1")))
        << client.transcript();
    EXPECT_TRUE(client.waitForLine(
        QStringLiteral("event object:state-changed:showing|notification|Port 2: failed|1")))
        << client.transcript();

    const auto after = byName(client.command(QStringLiteral("tree")));
    expectControl(after, QStringLiteral("Port 1: passed"), QStringLiteral("image"),
                  indicatorDescription(1), QString(), true);
    expectControl(after, QStringLiteral("Port 2: not passed"), QStringLiteral("image"),
                  indicatorDescription(2), QString(), false);
    expectControl(after, QStringLiteral("Port 2: failed"), QStringLiteral("label"),
                  statusDescription(2), QString());
    expectControl(after, QStringLiteral("Port 1: passed"), QStringLiteral("label"),
                  statusDescription(1), QString());

    ASSERT_TRUE(client.command(QStringLiteral("press Help"))) << client.transcript();
    EXPECT_EQ(xdgOpen.waitForRecord(RecordLimitMs).toStdString(),
              QStringLiteral("http://%1/forum_post_4556.html\n").arg(host).toStdString());

    program->signal(SIGTERM);
    program->waitFor(ProgramEndLimit);
}
