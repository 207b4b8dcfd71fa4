/*
 * Runs the check on a background thread and shows how far it has come. The thread and the window
 * meet only in Shared: the thread writes progress and report under the mutex, a timer copies the
 * progress to the widgets, and the cancel flag goes the other way. When the call ends, finished
 * logs the outcome and lets the window delete itself.
 */
#include "NatCheckDialog.h"

#include "BackgroundCall.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The bar counts in thousandths: a fraction of 0.2567 is rounded to 257.
constexpr int Permille = 1000;
// Often enough that the bar moves smoothly, seldom enough to cost nothing.
constexpr int ProgressPollMs = 100;

} // namespace

NatCheckDialog::NatCheckDialog(const QString& subject, Run run, Log log, QWidget* parent)
    : QDialog(parent)
    , progress(new QProgressBar(this))
    , activity(new QLabel(this))
    , cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , subject_(subject)
    , log_(std::move(log))
    , shared_(std::make_shared<Shared>()) {
    progress->setObjectName(QStringLiteral("NatCheckProgress"));
    cancelButton->setObjectName(QStringLiteral("NatCheckCancel"));
    setWindowTitle(QStringLiteral("NAT check"));
    progress->setRange(0, Permille);
    progress->setTextVisible(false);
    activity->setText(QStringLiteral("Checking %1 (this takes minutes)...").arg(subject_));
    activity->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(activity);
    layout->addWidget(progress);
    layout->addWidget(cancelButton, 0, Qt::AlignRight);
    connect(cancelButton, &QPushButton::clicked, this, &NatCheckDialog::reject);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &NatCheckDialog::showProgress);
    poll->start(ProgressPollMs);

    // The work holds its own reference to Shared and never uses the window, so it can go on after
    // the window is destroyed. It is stopped through the cancel flag, not through the stop token.
    auto work = [shared = shared_, run = std::move(run)](const std::stop_token&) {
        const NatProgress onProgress = [&shared](double fraction, const std::string& now) {
            const std::lock_guard lock(shared->mutex);
            shared->permille =
                static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * Permille));
            shared->activity = now;
        };
        // Runs without the lock, because onProgress takes the same mutex, which is not recursive.
        // Only the storing of the report is locked.
        NatReport report = run(shared->cancel, onProgress);
        const std::lock_guard lock(shared->mutex);
        shared->report = std::move(report);
    };
    // Started last, when the widgets and the shared state that the callback uses are in place.
    call_ = std::make_unique<BackgroundCall>(std::move(work), [this] { finished(); });
}

// At program end while the check still runs: it is told to stop and ends by itself.
NatCheckDialog::~NatCheckDialog() {
    shared_->cancel = true;
}

// Only hides the window. The object has to stay until finished runs, which logs the cancellation
// and deletes it.
void NatCheckDialog::reject() {
    shared_->cancel = true;
    hide();
}

void NatCheckDialog::showProgress() {
    const std::lock_guard lock(shared_->mutex);
    progress->setValue(shared_->permille);
    // Empty until the check first reports; the text set by the constructor stays until then.
    if (!shared_->activity.empty())
        activity->setText(QString::fromStdString(shared_->activity));
}

void NatCheckDialog::finished() {
    // Copied under the lock, so that logging runs without holding it.
    const NatReport report = [this] {
        const std::lock_guard lock(shared_->mutex);
        return shared_->report;
    }();
    // The user's Cancel decides: what a check that ended meanwhile found is not told as found.
    if (shared_->cancel) {
        log_(QStringLiteral("The NAT check of %1 was cancelled.").arg(subject_));
    } else {
        log_(QStringLiteral("NAT check of %1:").arg(subject_));
        for (const std::string& line : natReportLines(report))
            log_(QString::fromStdString(line));
    }
    // Not deleted directly: this runs inside the callback of call_, which the window owns and
    // would destroy.
    deleteLater();
}
