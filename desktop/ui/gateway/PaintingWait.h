// Waiting on the window's thread for work that blocks (a request to the
// document service): the work runs on a worker while the thread goes on
// painting and running its timers; keys and clicks wait until the work is
// done, so nothing the user does starts in the middle of it.
#ifndef QEL_DESKTOP_UI_PAINTING_WAIT_H
#define QEL_DESKTOP_UI_PAINTING_WAIT_H

#include <functional>

namespace qel::desktop::ui {

// Returns once work has returned. Off the application's main thread, work
// simply runs on the caller's thread.
void WaitPainting(const std::function<void()> &work);

} // namespace qel::desktop::ui

#endif
