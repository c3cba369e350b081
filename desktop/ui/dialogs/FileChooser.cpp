/*
 * Implements FileChooser with Qt's file dialogs.
 */
#include "FileChooser.h"

#include <QFileDialog>

namespace qel::desktop::ui {

QString DialogFileChooser::OpenFile(QWidget *parent, const QString &caption, const QString &start,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString DialogFileChooser::SaveFile(QWidget *parent, const QString &caption, const QString &start,
                                    const QString &filter, const QString &default_suffix)
{
    // Uses a dialog object instead of the static helper so that a default suffix can be set: with
    // the suffix "png", a typed "seal" comes back as "seal.png".
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    // A cancelled dialog, or one accepted with no file, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString DialogFileChooser::Folder(QWidget *parent, const QString &caption, const QString &start)
{
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

} // namespace qel::desktop::ui
