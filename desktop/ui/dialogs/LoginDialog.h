// "签验网关登录": address, port, user, password, the remember flag and SSL.
// OK connects through GatewayLogin and closes only on success; the password
// field is emptied whenever the dialog closes.
#ifndef QEL_DESKTOP_UI_LOGIN_DIALOG_H
#define QEL_DESKTOP_UI_LOGIN_DIALOG_H

#include "desktop/logic/gateway/GatewayClientSettings.h"
#include "desktop/logic/gateway/GatewayLogin.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>

namespace qel::desktop::ui {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Fields start from settings and go back into it when a login succeeds.
    LoginDialog(GatewayLogin &login, GatewayClientSettings &settings, Prompter &prompter, QWidget *parent = nullptr);
    ~LoginDialog() override;

    void accept() override;
    void done(int result) override;

private:
    GatewayLogin &login_;
    GatewayClientSettings &settings_;
    Prompter &prompter_;
    QLineEdit *address_;
    QSpinBox *port_;
    QLineEdit *user_;
    QLineEdit *password_;
    QCheckBox *remember_;
    QCheckBox *ssl_;
};

// Clears a password edit so its text does not outlive its use.
void ClearSecretEdit(QLineEdit *edit);

} // namespace qel::desktop::ui

#endif
