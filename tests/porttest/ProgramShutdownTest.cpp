// Runs the real program offscreen and drives it from inside its own event loop with the program
// driver library (see tests/support/ProgramDriver.cpp).
#include "ChildProcessFromQt.h"
#include "DrivenProgram.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Bounds a hang only: waitFor returns as soon as the program ends, so a passing test does not wait
// this long.
constexpr std::chrono::milliseconds ProgramTimeout{20000};

// Steps are separated by semicolons and run inside the program. The expected output is its whole
// standard output, newlines included, so a report step that is never reached fails the comparison.
struct Run {
    const char* name;
    const char* steps;
    const char* expectedOutput;
};

void PrintTo(const Run& run, std::ostream* out) {
    *out << run.name;
}

class ProgramShutdown : public testing::TestWithParam<Run> {};

} // namespace

TEST_P(ProgramShutdown, EndsWithExitCodeZero) {
    QProcessEnvironment environment =
        DrivenProgramEnvironment(QString::fromLatin1(GetParam().steps));
    // The offscreen platform needs no display, so the test also runs on a machine without one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Optional so that the start can happen inside the assertion while the object lives on after
    // it.
    std::optional<ChildProcess> program;
    ASSERT_NO_THROW(program.emplace(StartPiped({PT_PORT_TESTER}, environment)));
    // One still running after the time is killed when program goes.
    const std::optional<ChildProcess::End> end = program->waitFor(ProgramTimeout);
    // Read before the assertions, since each of them prints it.
    const std::string errors = program->takeErrors();
    ASSERT_TRUE(end) << "the program did not end; stderr: " << errors;
    // It exits, no signal ends it.
    EXPECT_EQ(end->signal, 0) << errors;
    EXPECT_EQ(end->code, 0) << errors;
    EXPECT_EQ(program->takeOutput(), GetParam().expectedOutput);
}

// The third row closes the log window twice with a reopening in between; the main window's report
// then shows that neither close ended the program.
INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramShutdown,
    testing::Values(Run{"ExitWhileLogWindowShows", "click:ViewLog;report:TLogForm;click:Exit",
                        "TLogForm visible\n"},
                    Run{"CloseBoxWhileLogWindowShows", "click:ViewLog;report:TLogForm;close:TForm1",
                        "TLogForm visible\n"},
                    Run{"ClosingTheLogWindowKeepsItRunning",
                        "click:ViewLog;close:TLogForm;click:ViewLog;close:TLogForm;report:TLogForm;"
                        "report:TForm1;click:Exit",
                        "TLogForm hidden\nTForm1 visible\n"}),
    [](const testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

// The program takes no arguments: options that Qt would read from a command line change nothing.
TEST(ProgramCommandLine, IsIgnored) {
    // Declared before the program, so it is destroyed after it and the style sheet exists for as
    // long as the program runs.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString styleSheet = directory.filePath(QStringLiteral("style.qss"));
    QFile file(styleSheet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The sheet has real content: with an empty or missing file, the empty style sheet expected
    // below would prove nothing.
    file.write("QWidget { background: red; }");
    // Closing flushes the text to disk before the program could read it.
    file.close();
    QProcessEnvironment environment =
        DrivenProgramEnvironment(QStringLiteral("application;click:Exit"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::optional<ChildProcess> program;
    // Qt's own handling of these options would turn the layout right to left and load the sheet;
    // the output expected below shows neither.
    ASSERT_NO_THROW(program.emplace(StartPiped(
        {PT_PORT_TESTER, "-reverse", "-stylesheet", styleSheet.toStdString()}, environment)));
    const std::optional<ChildProcess::End> end = program->waitFor(ProgramTimeout);
    ASSERT_TRUE(end);

    EXPECT_EQ(end->code, 0) << program->takeErrors();
    EXPECT_EQ(program->takeOutput(), "application left-to-right style sheet \"\"\n");
}
