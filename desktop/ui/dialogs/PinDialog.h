// "电子印章密码输入": unlocks a key's seal with its PIN, or changes the PIN.
// Every PIN field is emptied after each try and when the dialog closes. The
// tries the key has left show when known, with a warning at the last one;
// a PIN that locks the key closes the dialog.
#ifndef QEL_DESKTOP_UI_PIN_DIALOG_H
#define QEL_DESKTOP_UI_PIN_DIALOG_H

#include "Prompter.h"
#include "desktop/logic/seals/SealKeys.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <optional>

namespace qel::desktop::ui {

class PinDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { unlock, change };

    PinDialog(SealKeys &keys, Prompter &prompter, const QString &serial, Mode mode,
              const QString &caption = "UKey电子印章密码修改...", const QString &serialLabel = "UKey序列号：",
              QWidget *parent = nullptr);
    ~PinDialog() override;

    void accept() override;
    void done(int result) override;

    // After an unlock that ended with OK.
    const std::optional<UnlockedSeal> &Unlocked() const { return unlocked_; }

private:
    void ClearPins();
    void ShowTries(std::optional<int> left);

    SealKeys &keys_;
    Prompter &prompter_;
    QString serial_;
    Mode mode_;
    QLineEdit *pin_;
    QLineEdit *newPin_;
    QLineEdit *newPinAgain_;
    QLabel *tries_;
    std::optional<UnlockedSeal> unlocked_;
};

} // namespace qel::desktop::ui

#endif
