/*
 * Implements the gateway login dialog. The constructor copies the saved settings into the fields.
 * accept tries the connection and, only on success, writes the entered values back into settings
 * and closes. The password edit is wiped in done, which every way of closing passes through, and
 * again in the destructor.
 */
#include "LoginDialog.h"

#include "DialogButtons.h"
#include "WaitCursor.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qel::desktop::ui {

void ClearSecretEdit(QLineEdit *edit)
{
    // Overwrite before clearing: QLineEdit keeps no history, but its text
    // buffer is reused.
    edit->setText(QString(edit->text().size(), QChar('*')));
    edit->clear();
}

LoginDialog::LoginDialog(GatewayLogin &login, GatewayClientSettings &settings, Prompter &prompter, QWidget *parent)
    : QDialog(parent), login_(login), settings_(settings), prompter_(prompter), address_(new QLineEdit),
      port_(new QSpinBox), user_(new QLineEdit), password_(new QLineEdit), remember_(new QCheckBox("记住用户密码")),
      ssl_(new QCheckBox("SSL（加密连接）"))
{
    setObjectName("LoginDialog");
    setWindowTitle("签验网关登录");
    address_->setObjectName("Address");
    port_->setObjectName("Port");
    user_->setObjectName("User");
    password_->setObjectName("Password");
    remember_->setObjectName("RememberPassword");
    ssl_->setObjectName("Ssl");
    // The spin box covers the full TCP port range; the stored port is masked to 16 bits, so a
    // stored 70000 shows as 4464.
    port_->setRange(0, 65535);
    password_->setEchoMode(QLineEdit::Password);
    ssl_->setToolTip("SSL模式");

    address_->setText(QString::fromStdString(settings.gatewayAddr));
    port_->setValue(settings.gatewayPort & 0xFFFF);
    user_->setText(QString::fromStdString(settings.gatewayUser));
    password_->setText(QString::fromStdString(settings.gatewayPassword.text()));
    remember_->setChecked(settings.saveUserPassword);
    ssl_->setChecked(settings.gatewaySsl);

    auto *form = new QFormLayout;
    form->addRow("签验网关地址：", address_);
    form->addRow("端口：", port_);
    form->addRow("用户名：", user_);
    form->addRow("密码：", password_);
    auto *flags = new QHBoxLayout;
    flags->addWidget(remember_);
    flags->addStretch(1);
    flags->addWidget(ssl_);
    form->addRow(flags);
    QDialogButtonBox *buttons = OkCancelButtons(this, "登录");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("电子签章签验网关"));
    layout->addLayout(form);
    layout->addWidget(buttons);
}

LoginDialog::~LoginDialog()
{
    ClearSecretEdit(password_);
}

void LoginDialog::accept()
{
    // The password goes into a Secret at once; the UTF-8 bytes are passed as a view with their
    // explicit length.
    const QByteArray password = password_->text().toUtf8();
    qel::wire::Secret secret(std::string_view(password.constData(), static_cast<size_t>(password.size())));
    // Only the address is trimmed; the user name is used exactly as typed.
    const std::string address = address_->text().trimmed().toStdString();
    const std::string user = user_->text().toStdString();
    int result;
    {
        // The scope ends the wait cursor as soon as Connect returns, before any warning is shown.
        WaitCursor wait;
        result = login_.Connect(ssl_->isChecked(), address, port_->value(), user, secret);
    }
    // On failure the dialog stays open with the fields as typed, and settings are left untouched.
    if (result != GatewayLogin::kLoggedIn) {
        QString text;
        switch (result) {
        case GatewayLogin::kRefused:
            text = "登录用户名密码错误！";
            break;
        case GatewayLogin::kNoReply:
            text = "签验网关无响应！";
            break;
        case GatewayLogin::kNoConnection:
            text = "签验网关的网络地址或端口错误，或签验网关服务没有运行！";
            break;
        default:
            // Codes without their own message go to TlsLoginFailureText; if that returns empty
            // text, a generic message is shown.
            text = QString::fromStdString(TlsLoginFailureText(result));
            if (text.isEmpty())
                text = "未知错误！";
            break;
        }
        prompter_.Tell(this, Prompter::Icon::warning, "警告", text);
        return;
    }
    settings_.gatewayAddr = address;
    settings_.gatewayPort = port_->value();
    settings_.gatewayUser = user;
    // The secret is written even when the remember box is unchecked; the flag is stored next to
    // it.
    settings_.gatewayPassword = secret;
    settings_.saveUserPassword = remember_->isChecked();
    settings_.gatewaySsl = ssl_->isChecked();
    QDialog::accept();
}

void LoginDialog::done(int result)
{
    // accept, reject and closing the window all end here, so the password field is cleared on
    // every exit.
    ClearSecretEdit(password_);
    QDialog::done(result);
}

} // namespace qel::desktop::ui
