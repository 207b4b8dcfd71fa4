#pragma once

#include <QApplication>

// The application object. Its event loop is the last catcher of errors: an exception that escapes
// an event handler ends that handler only and is answered as at the tool's own handler boundary
// (HandlerBoundary.h): an error box, except for the silent abort (EAbort), which is dropped. The
// loop then goes on; no such error ends the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The executable's file name without its extension; the caption of the error box.
    static QString title();
};
