/*
 * Builds the shared OK/Cancel row.
 */
#include "DialogButtons.h"

#include <QPushButton>

namespace qel::desktop::ui {

QDialogButtonBox *OkCancelButtons(QDialog *dialog, const QString &ok_text)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(ok_text);
    buttons->button(QDialogButtonBox::Cancel)->setText("取消");
    // The box is parented to the dialog, which owns it; its signals call accept and reject, so a
    // dialog's overrides of those run when these buttons are pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace qel::desktop::ui
