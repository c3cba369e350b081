// One HTTP transfer of a signing job run on a worker thread, so that the
// window goes on painting and answering: a progress dialog over the window
// shows the bytes moved and can cancel the transfer, and the end is told back
// on the window's thread. Nothing of the window is touched on the worker.
#ifndef QEL_DESKTOP_UI_JOB_TRANSFER_H
#define QEL_DESKTOP_UI_JOB_TRANSFER_H

#include "desktop/logic/jobs/JobHttp.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>

namespace qel::desktop::ui {

class JobTransfer : public QObject {
    Q_OBJECT
public:
    // work runs on the worker with the progress to hand to JobHttp; done
    // runs on the window's thread once work has returned, told whether the
    // dialog's Cancel stopped it. The dialog shows after a short moment.
    JobTransfer(QWidget *window, const QString &label, std::function<void(const JobHttp::Progress &)> work,
                std::function<void(bool cancelled)> done);
    // Cancels a transfer still running and waits for its worker.
    ~JobTransfer() override;

    // Null once the transfer has ended.
    QProgressDialog *Dialog() const { return dialog_; }
    void Cancel() { cancelled_ = true; }

private:
    void ShowProgress();

    std::atomic<int64_t> moved_{0}, expected_{0};
    std::atomic<bool> cancelled_{false};
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer started_;
    QTimer ticker_;
    QFutureWatcher<void> watcher_;
};

} // namespace qel::desktop::ui

#endif
