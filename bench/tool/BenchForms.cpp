/*
 * Creates the two windows on first use and leaves a 50 ms timer running that closes modal boxes,
 * so a benchmark waiting in runEventLoopUntil is not held up by one; the timer and modalBoxShown
 * share the boxShown flag.
 */
#include "BenchForms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace {

bool boxShown = false;

void closeModalBoxes() {
    if (QWidget* box = QApplication::activeModalWidget()) {
        boxShown = true;
        box->close();
    }
}

} // namespace

BenchForms& benchForms() {
    static BenchForms* forms = [] {
        auto* created = new BenchForms;
        Form1 = &created->mainWindow;
        LogForm = &created->logWindow;
        auto* guard = new QTimer(qApp);
        QObject::connect(guard, &QTimer::timeout, &closeModalBoxes);
        guard->start(50);
        return created;
    }();
    return *forms;
}

bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() >= limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool modalBoxShown() {
    // Catches a box the timer has not reached yet, so that it counts in this call.
    closeModalBoxes();
    return std::exchange(boxShown, false);
}
