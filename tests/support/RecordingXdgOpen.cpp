/*
 * Writes a shell script that appends its arguments as one line to a file, and polls that file
 * until a whole line has arrived.
 */
#include "RecordingXdgOpen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <stdexcept>

namespace {

constexpr int PollMs = 20;

} // namespace

RecordingXdgOpen::RecordingXdgOpen()
    : record_(folder_.filePath(QStringLiteral("opened"))) {
    QFile script(folder_.filePath(QStringLiteral("xdg-open")));
    if (!folder_.isValid() || !script.open(QIODevice::WriteOnly) ||
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(record_).toUtf8()) < 0)
        throw std::runtime_error("cannot write the stand-in xdg-open");
    // Closed before any run: Linux refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString RecordingXdgOpen::waitForRecord(int limitMs) const {
    const QDeadlineTimer deadline(limitMs);
    QFile record(record_);
    while (!deadline.hasExpired()) {
        if (record.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(record.readAll());
            record.close();
            // printf writes the line break last, so text without one is still incomplete and is
            // read again.
            if (text.endsWith('\n'))
                return text;
        }
        QThread::msleep(PollMs);
    }
    return {};
}
