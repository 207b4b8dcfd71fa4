#pragma once

#include "ui_Unit1.h"

#include <QWidget>

class QTimer;

// The main window: four port slots (port edit box, indicator, status label), the Go, View Log and
// Exit buttons, and the timer that ends a test run.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // Shows the message in a modal "Information" box and returns when the user has closed it.
    void DoWarning(const QString& message);

    // Ends a test run; started at the end of Go's handler.
    QTimer* TCPTimeout;

public slots:
    // Closes the main window, exactly as the frame's close box does.
    void ExitClick();
    // Shows the log window; when it is already shown, nothing changes.
    void ViewLogClick();

private:
    void setUpLinks();
};

extern TForm1* Form1;
