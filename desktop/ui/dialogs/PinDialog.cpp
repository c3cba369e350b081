/*
 * Implements the PIN dialog. The constructor builds all three PIN rows, hides the two new-PIN rows
 * for unlocking, and shows the tries left for the serial. accept copies the fields into Secrets
 * and clears the fields before any check. In unlock mode it calls SealKeys::Unlock and keeps the
 * seal; in change mode it checks the new PIN twice and calls ChangePin. Failures warn through the
 * prompter and leave the dialog open with a refreshed count, except a locked key, which rejects
 * the dialog.
 */
#include "PinDialog.h"

#include "DialogButtons.h"
#include "LoginDialog.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QFormLayout>
#include <QVBoxLayout>

namespace qel::desktop::ui {

namespace {
std::string Utf8(const QLineEdit *edit)
{
    return edit->text().toStdString();
}
} // namespace

PinDialog::PinDialog(SealKeys &keys, Prompter &prompter, const QString &serial, Mode mode, const QString &caption,
                     const QString &serialLabel, QWidget *parent)
    : QDialog(parent), keys_(keys), prompter_(prompter), serial_(serial), mode_(mode), pin_(new QLineEdit),
      newPin_(new QLineEdit), newPinAgain_(new QLineEdit), tries_(new QLabel)
{
    setObjectName("PinDialog");
    setWindowTitle(caption);
    pin_->setObjectName("Pin");
    newPin_->setObjectName("NewPin");
    newPinAgain_->setObjectName("NewPinAgain");
    for (QLineEdit *edit : {pin_, newPin_, newPinAgain_})
        edit->setEchoMode(QLineEdit::Password);
    tries_->setObjectName("TriesLeft");
    tries_->setWordWrap(true);
    // The label's minimum width is that of 18 copies of one character in the label's font, so
    // longer warnings wrap instead of widening the dialog.
    tries_->setMinimumWidth(tries_->fontMetrics().horizontalAdvance(QString(18, QChar(0x5BC6))));

    auto *serialText = new QLabel(serial);
    serialText->setObjectName("Serial");
    auto *form = new QFormLayout;
    form->addRow(serialLabel, serialText);
    form->addRow("密码：", pin_);
    form->addRow(tries_);
    form->addRow("新的密码：", newPin_);
    form->addRow("再次输入新的密码：", newPinAgain_);
    // In unlock mode the new-PIN rows are only hidden, so ClearPins still reaches their edits.
    if (mode == Mode::unlock) {
        form->setRowVisible(newPin_, false);
        form->setRowVisible(newPinAgain_, false);
    }
    QDialogButtonBox *buttons = OkCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    ShowTries(keys_.TriesLeft(serial_.toStdString()));
}

void PinDialog::ShowTries(std::optional<int> left)
{
    // An unknown count hides the label; one try left or fewer turns the text red and bold.
    tries_->setVisible(left.has_value());
    if (!left)
        return;
    const bool last = *left <= 1;
    tries_->setStyleSheet(last ? "color: #b00000; font-weight: bold;" : "");
    if (*left == 1)
        tries_->setText("仅剩最后1次尝试机会：再输错一次，UKey将被锁定。如不确定密码，请先联系UKey的发放单位。");
    else if (*left <= 0)
        tries_->setText("UKey已被锁定，不能再输入密码。");
    else
        tries_->setText(QString("还可尝试%1次").arg(*left));
    // Activating the layout before adjustSize lets the dialog fit the label's new text or
    // visibility.
    layout()->activate();
    adjustSize();
}

PinDialog::~PinDialog()
{
    ClearPins();
}

void PinDialog::ClearPins()
{
    for (QLineEdit *edit : {pin_, newPin_, newPinAgain_})
        ClearSecretEdit(edit);
}

void PinDialog::accept()
{
    const std::string serial = serial_.toStdString();
    qel::wire::Secret pin(Utf8(pin_));
    qel::wire::Secret newPin(Utf8(newPin_)), again(Utf8(newPinAgain_));
    // The fields are emptied before any check, so every attempt, failed or not, leaves them blank
    // for the next entry.
    ClearPins();
    // An empty PIN never reaches the key, where it would spend a try.
    if (pin.text().empty()) {
        prompter_.Tell(this, Prompter::Icon::warning, "电子印章密码输入", "请输入电子印章的密码！");
        return;
    }
    if (mode_ == Mode::unlock) {
        UnlockOutcome outcome;
        {
            WaitCursor wait;
            outcome = keys_.Unlock(serial, pin.text());
        }
        if (!outcome) {
            const SealFailureMessage message = UnlockFailureMessage(outcome.failure, outcome.detail);
            prompter_.Tell(this, Prompter::Icon::warning, QString::fromStdString(message.caption),
                           QString::fromStdString(message.text));
            // A locked key takes no PIN any more: nothing to ask for.
            if (outcome.failure == SealFailure::pinLocked) {
                QDialog::reject();
                return;
            }
            // Uses the count reported by the failed unlock when there is one, and otherwise asks
            // the key.
            ShowTries(outcome.detail.triesLeft ? outcome.detail.triesLeft : keys_.TriesLeft(serial));
            return;
        }
        // unlocked_ is set only here, so Unlocked stays empty after a cancel or a failed try.
        unlocked_ = std::move(outcome.seal);
        QDialog::accept();
        return;
    }

    const QString title = QCoreApplication::applicationName();
    // Both new-PIN checks run before the key is touched, so neither mistake uses up a try.
    if (newPin.text().empty()) {
        prompter_.Tell(this, Prompter::Icon::warning, title, "新的密码不能为空！请修改后重试......");
        return;
    }
    if (newPin.text() != again.text()) {
        prompter_.Tell(this, Prompter::Icon::warning, title, "两次输入的新密码不一致！请修改后重试......");
        return;
    }
    bool changed;
    {
        WaitCursor wait;
        changed = keys_.ChangePin(serial, pin.text(), newPin.text());
    }
    if (!changed) {
        prompter_.Tell(this, Prompter::Icon::warning, title, "原密码不正确！请重新输入......");
        // ChangePin reports only success or failure, so every failure gets the wrong-old-PIN
        // message, with the tries read again from the key.
        ShowTries(keys_.TriesLeft(serial));
        return;
    }
    prompter_.Tell(this, Prompter::Icon::information, title, "密码修改成功！");
    QDialog::accept();
}

void PinDialog::done(int result)
{
    // Runs on every exit path, including reject and closing the window.
    ClearPins();
    QDialog::done(result);
}

} // namespace qel::desktop::ui
