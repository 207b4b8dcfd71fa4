// Runs the real program offscreen and drives it from inside its own event loop with the program
// driver library (see tests/support/ProgramDriver.cpp).
#include "DrivenProgram.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

constexpr int ProgramTimeoutMs = 20000;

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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PT_PORT_TESTER), {});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    const bool finished = FinishedInTime(program, ProgramTimeoutMs);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    ASSERT_TRUE(finished) << "the program did not end; stderr: " << errors.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()),
              QString::fromLatin1(GetParam().expectedOutput));
}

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
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString styleSheet = directory.filePath(QStringLiteral("style.qss"));
    QFile file(styleSheet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QWidget { background: red; }");
    file.close();
    QProcessEnvironment environment =
        DrivenProgramEnvironment(QStringLiteral("application;click:Exit"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PT_PORT_TESTER),
                  {QStringLiteral("-reverse"), QStringLiteral("-stylesheet"), styleSheet});
    ASSERT_TRUE(program.waitForFinished(ProgramTimeoutMs));

    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.readAllStandardOutput().toStdString(),
              "application left-to-right style sheet \"\"\n");
}
