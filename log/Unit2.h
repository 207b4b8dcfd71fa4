#pragma once

#include "ui_Unit2.h"

#include <QWidget>

// The log window: a memo filling the whole window that holds the event log of the latest test run.
// Closing the window only hides it; it lives until the program ends and never keeps it running.
class TLogForm : public QWidget, public Ui::TLogForm {
    Q_OBJECT
public:
    explicit TLogForm(QWidget* parent = nullptr);

    // The window's stored outer size, frame included.
    static constexpr QSize StoredOuterSize{425, 239};
};

extern TLogForm* LogForm;
