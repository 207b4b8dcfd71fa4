#pragma once

#include <QApplication>

// The application object. Its event loop is the last catcher of errors: an exception that escapes
// an event handler ends that handler only and is shown in an error box, except the silent abort
// (EAbort), which is dropped. The loop then goes on; no such error ends the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The executable's file name without its extension; the caption of the error box.
    QString title() const;

    // The text the error box shows for an exception's message: a full stop is appended when the
    // message's last character sorts after ".".
    static QString errorBoxText(const QString& message);

private:
    void showException(const QString& message);
};
