/*
 * Shows a real modal QMessageBox for each question. It turns the interface's icon and button
 * choices into Qt's, and turns the button Qt reports back into an Answer.
 */
#include "Prompter.h"

#include <QMessageBox>

namespace qel::desktop::ui {

Prompter::Answer MessageBoxPrompter::Ask(QWidget *parent, Icon icon, const QString &caption, const QString &text,
                                         Buttons buttons)
{
    // The box lives on the stack and is gone when Ask returns.
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (buttons) {
    case Buttons::ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::yesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::yesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // exec blocks until the box closes; any result other than Yes, No or Cancel, such as Ok, is
    // read as Answer::ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::yes;
    case QMessageBox::No:
        return Answer::no;
    case QMessageBox::Cancel:
        return Answer::cancel;
    default:
        return Answer::ok;
    }
}

} // namespace qel::desktop::ui
