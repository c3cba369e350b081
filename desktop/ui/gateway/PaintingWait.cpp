/*
 * Runs work on a worker while a local event loop keeps the main thread painting under a busy
 * cursor, and returns when the watcher reports the end.
 */
#include "PaintingWait.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace qel::desktop::ui {

void WaitPainting(const std::function<void()> &work)
{
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture so the quit is not missed; work is captured by reference, which
    // holds because exec returns only after it finished.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&work] { work(); }));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
}

} // namespace qel::desktop::ui
