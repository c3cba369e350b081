// The OK and Cancel row of the programs' small dialogs.
#ifndef QEL_DESKTOP_UI_DIALOG_BUTTONS_H
#define QEL_DESKTOP_UI_DIALOG_BUTTONS_H

#include <QDialog>
#include <QDialogButtonBox>

namespace qel::desktop::ui {

// "确定" (or ok_text) and "取消", wired to the dialog's accept and reject.
QDialogButtonBox *OkCancelButtons(QDialog *dialog, const QString &ok_text = "确定");

} // namespace qel::desktop::ui

#endif
