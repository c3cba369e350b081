/*
 * Runs a job's transfer with QtConcurrent and watches it from the window's thread: the worker
 * stores byte counts in atomics through the progress callback, a 100 ms ticker copies them into
 * the dialog, and the watcher's finished signal deletes the dialog and calls done. Cancel only
 * sets a flag that the progress callback hands back to the worker.
 */
#include "JobTransfer.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace qel::desktop::ui {

namespace {
constexpr int kShowAfterMs = 300;
constexpr int kTickMs = 100;
} // namespace

JobTransfer::JobTransfer(QWidget *window, const QString &label, std::function<void(const JobHttp::Progress &)> work,
                         std::function<void(bool cancelled)> done)
    : dialog_(new QProgressDialog(label, "取消", 0, 0, window))
{
    dialog_->setObjectName("JobTransferProgress");
    dialog_->setWindowTitle(window ? window->windowTitle() : QString());
    dialog_->setWindowModality(Qt::WindowModal);
    // Shown by the ticker, not by the dialog's own clock.
    dialog_->setMinimumDuration(std::numeric_limits<int>::max());
    // Without these two the dialog would reset and hide itself once the bar reached its maximum.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    connect(dialog_, &QProgressDialog::canceled, this, &JobTransfer::Cancel);
    connect(&ticker_, &QTimer::timeout, this, &JobTransfer::ShowProgress);
    started_.start();
    ticker_.start(kTickMs);

    // Connected before setFuture, so an early finish is not missed.
    connect(&watcher_, &QFutureWatcher<void>::finished, this, [this, done = std::move(done)] {
        ticker_.stop();
        delete dialog_;
        done(cancelled_);
    });
    const JobHttp::Progress progress = [this](int64_t moved, int64_t expected) {
        moved_ = moved;
        expected_ = expected;
        // False once cancelled, which is how the worker learns of Cancel.
        return !cancelled_;
    };
    watcher_.setFuture(QtConcurrent::run([work = std::move(work), progress] { work(progress); }));
}

JobTransfer::~JobTransfer()
{
    cancelled_ = true;
    // Disconnected first, so done never runs for an object being destroyed.
    watcher_.disconnect(this);
    watcher_.waitForFinished();
    // dialog_ is a QPointer, already null when the transfer finished, so this delete then does
    // nothing.
    delete dialog_;
}

// Bytes beyond an int are shown in KiB so that the bar's range holds them.
void JobTransfer::ShowProgress()
{
    if (cancelled_ || !dialog_)
        return;
    if (!dialog_->isVisible() && started_.elapsed() >= kShowAfterMs)
        dialog_->show();
    int64_t moved = moved_, expected = expected_;
    // 5,000,000,000 expected bytes become 4,882,812 after one pass, which fits an int.
    while (expected > std::numeric_limits<int>::max() || moved > std::numeric_limits<int>::max()) {
        moved /= 1024;
        expected /= 1024;
    }
    // Until a size is known the range stays 0 to 0 and the value stays 0.
    if (expected > 0 && dialog_->maximum() != expected)
        dialog_->setRange(0, static_cast<int>(expected));
    dialog_->setValue(static_cast<int>(expected > 0 ? std::min(moved, expected) : 0));
}

} // namespace qel::desktop::ui
