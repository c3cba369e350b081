// The wait cursor for the life of a scope.
#ifndef QEL_DESKTOP_UI_WAIT_CURSOR_H
#define QEL_DESKTOP_UI_WAIT_CURSOR_H

#include <QApplication>

namespace qel::desktop::ui {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace qel::desktop::ui

#endif
