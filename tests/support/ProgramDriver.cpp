// Drives the real program from inside its own event loop, for tests and the screenshot script.
// Loaded with LD_PRELOAD; PT_DRIVE holds the steps, separated by ';', run once the main window
// shows:
//   click:NAME   click the button with that object name
//   text:NAME=T  set the text of the edit box with that object name to T
//   answer-boxes from now on, press OK on every message box that opens
//   press:NAME   press and release the left mouse button over the widget with that object name
//   close:NAME   close the top-level window with that object name
//   report:NAME  print "NAME visible" or "NAME hidden" on standard output
//   label:NAME   print "NAME " and the text of the label with that object name on standard output
//   menu:NAME=E  right-click the widget with that object name and choose entry E of its menu
//   progress:NAME  print "NAME VALUE of MAXIMUM" of the progress bar with that object name
//   last-line:NAME print "NAME " and the last line of the text box with that object name
//   udp-sockets  print "udp-sockets N", the number of UDP sockets the program holds
//   version      print "version " and the application's version on standard output
//   application  print "application", the layout direction and the style sheet on standard output
//   wait:MS      let the program run for MS milliseconds
//   grab:PATH    save a picture of the screen area that the visible windows cover
//   menu:NAME=E  open the context menu of the widget with that object name and choose entry E,
//                again until the menu holds it (at most AwaitLimitMs)
//   await:NAME=T wait until the text box with that object name holds T (at most AwaitLimitMs)
//   offers:NAME=E wait until the context menu of that widget holds entry E; choose nothing
//   gate:PATH    wait until the file PATH is there (at most AwaitLimitMs)
//   memo:NAME    print each line of that text box, after "NAME| ", on standard output
#include "ContextMenuChoice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int StepPauseMs = 50;
constexpr int BoxPollMs = 50;
constexpr int StartTimeoutMs = 10000;
constexpr int PollMs = 10;
constexpr int GrabMargin = 8;
constexpr int AwaitLimitMs = 30000;

QWidget* topLevel(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

QWidget* widget(const QString& name) {
    for (QWidget* candidate : QApplication::allWidgets())
        if (candidate->objectName() == name)
            return candidate;
    return nullptr;
}

void pressLeftButton(QWidget* target) {
    const QPointF local = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void fail(const QString& why) {
    std::fprintf(stderr, "program driver: %s\n", qPrintable(why));
    QCoreApplication::exit(2);
}

bool grab(const QString& path) {
    QRect area;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            area |= widget->frameGeometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    area = area.adjusted(-GrabMargin, -GrabMargin, GrabMargin, GrabMargin) & screen->geometry();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
}

void printLines(const QString& name, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        std::printf("%s| %s\n", qPrintable(name), qPrintable(line));
    std::fflush(stdout);
}

// The boxes open inside the handler that shows them, so a timer of the event loop presses OK.
void answerBoxes() {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    poll->start(BoxPollMs);
}

// The inodes of the UDP sockets of this process's network namespace, from the kernel's tables.
QSet<QString> udpSocketInodes() {
    QSet<QString> inodes;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QStringList fields =
                QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() > 9)
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

int udpSocketsHeld() {
    const QSet<QString> udp = udpSocketInodes();
    int held = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:[")) && udp.contains(target.mid(8).chopped(1)))
            ++held;
    }
    return held;
}

// Runs one step; returns the pause before the next one, or -1 when the step failed.
int runStep(const QString& step) {
    const QString verb = step.section(QLatin1Char(':'), 0, 0);
    const QString argument = step.section(QLatin1Char(':'), 1);
    if (verb == QLatin1String("click")) {
        auto* target = qobject_cast<QAbstractButton*>(widget(argument));
        if (!target)
            return -1;
        target->click();
    } else if (verb == QLatin1String("text")) {
        auto* target = qobject_cast<QLineEdit*>(widget(argument.section(QLatin1Char('='), 0, 0)));
        if (!target)
            return -1;
        target->setText(argument.section(QLatin1Char('='), 1));
    } else if (verb == QLatin1String("answer-boxes")) {
        answerBoxes();
    } else if (verb == QLatin1String("press")) {
        QWidget* target = widget(argument);
        if (!target)
            return -1;
        pressLeftButton(target);
    } else if (verb == QLatin1String("close")) {
        QWidget* target = topLevel(argument);
        if (!target)
            return -1;
        target->close();
    } else if (verb == QLatin1String("report")) {
        QWidget* target = topLevel(argument);
        if (!target)
            return -1;
        std::printf("%s %s\n", qPrintable(argument), target->isVisible() ? "visible" : "hidden");
        std::fflush(stdout);
    } else if (verb == QLatin1String("label")) {
        auto* target = qobject_cast<QLabel*>(widget(argument));
        if (!target)
            return -1;
        std::printf("%s %s\n", qPrintable(argument), qPrintable(target->text()));
        std::fflush(stdout);
    } else if (verb == QLatin1String("progress")) {
        auto* target = qobject_cast<QProgressBar*>(widget(argument));
        if (!target)
            return -1;
        std::printf("%s %d of %d\n", qPrintable(argument), target->value(), target->maximum());
        std::fflush(stdout);
    } else if (verb == QLatin1String("last-line")) {
        auto* target = qobject_cast<QPlainTextEdit*>(widget(argument));
        if (!target)
            return -1;
        const QStringList lines =
            target->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::printf("%s %s\n", qPrintable(argument),
                    qPrintable(lines.isEmpty() ? QString() : lines.last()));
        std::fflush(stdout);
    } else if (verb == QLatin1String("udp-sockets")) {
        std::printf("udp-sockets %d\n", udpSocketsHeld());
        std::fflush(stdout);
    } else if (verb == QLatin1String("version")) {
        std::printf("version %s\n", qPrintable(QCoreApplication::applicationVersion()));
    } else if (verb == QLatin1String("application")) {
        const bool leftToRight = QApplication::layoutDirection() == Qt::LeftToRight;
        std::printf("application %s style sheet \"%s\"\n",
                    leftToRight ? "left-to-right" : "right-to-left",
                    qPrintable(qApp->styleSheet()));
        std::fflush(stdout);
    } else if (verb == QLatin1String("wait")) {
        return argument.toInt();
    } else if (verb == QLatin1String("memo")) {
        auto* target = qobject_cast<QPlainTextEdit*>(widget(argument));
        if (!target)
            return -1;
        printLines(argument, target->toPlainText());
    } else if (verb == QLatin1String("grab")) {
        if (!grab(argument))
            return -1;
    } else {
        return -1;
    }
    return StepPauseMs;
}

void runSteps(QStringList steps);

// Whether a waiting step's condition holds now.
bool waitingStepDone(const QString& verb, const QString& argument) {
    if (verb == QLatin1String("gate"))
        return QFileInfo::exists(argument);
    QWidget* target = widget(argument.section(QLatin1Char('='), 0, 0));
    const QString text = argument.section(QLatin1Char('='), 1);
    if (verb == QLatin1String("menu") || verb == QLatin1String("offers"))
        return target &&
               chooseFromContextMenu(*target, verb == QLatin1String("menu") ? text : QString())
                   .contains(text);
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
    return memo && memo->toPlainText().contains(text);
}

// Polls until the step's condition holds, then goes on with the steps.
void waitThenRun(const QString& step, const QStringList& steps, int waitedMs) {
    if (waitingStepDone(step.section(QLatin1Char(':'), 0, 0), step.section(QLatin1Char(':'), 1)))
        return runSteps(steps);
    if (waitedMs >= AwaitLimitMs)
        return fail(QStringLiteral("never came: ") + step);
    QTimer::singleShot(PollMs, qApp,
                       [step, steps, waitedMs] { waitThenRun(step, steps, waitedMs + PollMs); });
}

void runSteps(QStringList steps) {
    if (steps.isEmpty())
        return;
    const QString step = steps.takeFirst();
    for (const char* waiting : {"menu:", "offers:", "await:", "gate:"})
        if (step.startsWith(QLatin1String(waiting)))
            return waitThenRun(step, steps, 0);
    const int pause = runStep(step);
    if (pause < 0)
        return fail(QStringLiteral("step failed: ") + step);
    QTimer::singleShot(pause, qApp, [steps] { runSteps(steps); });
}

void startWhenMainWindowShows(const QStringList& steps, int waitedMs) {
    const QWidget* mainWindow = topLevel(QStringLiteral("TForm1"));
    if (mainWindow && mainWindow->isVisible())
        return runSteps(steps);
    if (waitedMs >= StartTimeoutMs)
        return fail(QStringLiteral("the main window never showed"));
    QTimer::singleShot(PollMs, qApp,
                       [steps, waitedMs] { startWhenMainWindowShows(steps, waitedMs + PollMs); });
}

void installDriver() {
    const QStringList steps =
        qEnvironmentVariable("PT_DRIVE").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QMetaObject::invokeMethod(
        qApp, [steps] { startWhenMainWindowShows(steps, 0); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installDriver)
