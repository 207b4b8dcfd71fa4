#pragma once

#include "NatCheck.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class BackgroundCall;
class QLabel;
class QProgressBar;
class QPushButton;

// The NAT check (how long the router keeps a UDP mapping, and how it maps and filters) while it
// runs on a thread of its own: a small window with a progress bar, what is being measured, and
// Cancel. What the check found goes to the log when it ends. Cancel (or the close box, or Esc)
// ends it at once: the window goes, the check closes its sockets within a moment, and the log
// says it was cancelled. The window deletes itself once the check has ended.
class NatCheckDialog : public QDialog {
    Q_OBJECT
public:
    using Log = std::function<void(const QString&)>;
    // The check itself; runNatCheck with the settings, or another run with the same contract.
    using Run = std::function<NatReport(const std::atomic<bool>& cancel, const NatProgress&)>;

    // Starts `run` at once. Throws std::system_error when no thread can be started.
    NatCheckDialog(const QString& subject, Run run, Log log, QWidget* parent = nullptr);
    ~NatCheckDialog() override;

    // Cancel, the close box and Esc.
    void reject() override;

    QProgressBar* progress;
    QLabel* activity;
    QPushButton* cancelButton;

private:
    // What the thread hands to the window: written there, read by the window's timer.
    struct Shared {
        std::mutex mutex;
        int permille = 0;
        std::string activity;
        NatReport report;
        std::atomic<bool> cancel = false;
    };

    void showProgress();
    void finished();

    QString subject_;
    Log log_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<BackgroundCall> call_;
};
