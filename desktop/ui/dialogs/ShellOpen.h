// Handing an address to the user's browser.
#ifndef QEL_DESKTOP_UI_SHELL_OPEN_H
#define QEL_DESKTOP_UI_SHELL_OPEN_H

#include <QString>

namespace qel::desktop::ui {

// Opens http and https addresses only (IsWebAddress); false for anything
// else, which is never handed on.
bool OpenWebAddress(const QString &address);

} // namespace qel::desktop::ui

#endif
