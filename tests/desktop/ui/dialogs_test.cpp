/*
 * Drives the login, PIN, cross-page, text-annotation, preview and progress dialogs through widgets
 * found by object name. A fake login, a fake gateway and a scripted prompter replace the network
 * and the message boxes. Each test fills fields and calls accept(), then checks the prompts
 * recorded (caption, text, icon), whether the dialog stayed visible, and what reached the fake or
 * the settings. Where the real box matters, MessageBoxPrompter is paired with ModalScript, whose
 * callback reads the box's label, saves a picture and clicks the button that ends the box.
 */
#include "wire/Base64.h"
#include "desktop/ui/dialogs/CrossPageDialog.h"
#include "desktop/logic/gateway/GatewaySealKeys.h"
#include "desktop/ui/dialogs/LoginDialog.h"
#include "desktop/ui/dialogs/PinDialog.h"
#include "desktop/ui/dialogs/PreviewDialog.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "desktop/ui/dialogs/ProgressStrip.h"
#include "desktop/ui/dialogs/TextAnnotDialog.h"

#include "tests/desktop/FakeGateway.h"
#include "QtTestSupport.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::FakeGateway;
using qel::desktop::test::ScriptedPrompter;

namespace {

// Each Connect returns the preset result and is recorded as "wss" or "ws", address:port, then
// user/password, so a test sees exactly what the dialog handed over.
struct FakeLogin : GatewayLogin {
    // Defaults to a successful login, so tests set it only to make a login fail.
    int result = kLoggedIn;
    std::vector<std::string> calls;
    int Connect(bool ssl, const std::string &address, int port, const std::string &user,
                const qel::wire::Secret &password) override
    {
        calls.push_back((ssl ? "wss " : "ws ") + address + ":" + std::to_string(port) + " " + user + "/" +
                        password.text());
        return result;
    }
};

// What the PIN dialog says of a refused PIN, of a key's last try, of a key
// held for the PIN dialog (its tries as %1) and of a guard that cannot count.
const QString kPinRefused = "UKey密码未被接受！\r\n";
const QString kLastTry = "再输错一次，UKey将被锁定。如不确定密码，请先联系UKey的发放单位";
const QString kPromptOnly =
    "UKey仅剩%1次尝试机会，为防止锁定，只接受在密码框中输入的密码：请拔出UKey并重新插入，在弹出的密码框中输入密码";
const QString kGuardDown =
    "签验网关无法记录UKey的密码错误次数（运行目录已满、只读或已删除，或被其他程序占用），为防止UKey被锁定，"
    "密码未交给UKey：请清理磁盘空间后重试；如仍不行，请注销后重新登录，或重新启动签验网关服务......";

// When the named child is missing, a failure naming it is recorded, so a renamed widget is
// reported by its name.
template <typename T>
T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

} // namespace

TEST(LoginDialog, EachFailureHasItsMessageAndTheDialogStays)
{
    // 7 matches none of the named results, so it must give the unknown-error message.
    struct Case {
        int result;
        const char *message;
    } cases[] = {
        {GatewayLogin::kRefused, "登录用户名密码错误！"},
        {GatewayLogin::kNoReply, "签验网关无响应！"},
        {GatewayLogin::kNoConnection, "签验网关的网络地址或端口错误，或签验网关服务没有运行！"},
        {GatewayLogin::kGatewayWithoutTls, "签验网关没有启用SSL（加密连接）：请取消勾选“SSL”后重新登录。"},
        {GatewayLogin::kGatewayTlsOnly, "签验网关只接受SSL（加密连接）：请勾选“SSL”后重新登录。"},
        {GatewayLogin::kTlsFailed, "无法与签验网关建立SSL连接：签验网关的证书不受本机信任，请联系签验网关的管理员。"},
        {7, "未知错误！"},
    };
    for (const Case &c : cases) {
        FakeLogin login;
        login.result = c.result;
        GatewayClientSettings settings;
        ScriptedPrompter prompter;
        LoginDialog dialog(login, settings, prompter);
        dialog.show();
        Child<QLineEdit>(&dialog, "Password")->setText("pw");
        // With a password filled in, accept() tries the login; on any failure the dialog stays
        // open.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.message;
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].caption, "警告");
        EXPECT_EQ(prompter.asked[0].icon, Prompter::Icon::warning);
        EXPECT_EQ(prompter.LastText(), c.message);
        // 8800 is the port of a freshly built settings object, as the success test shows, so a
        // failed login changed nothing.
        EXPECT_EQ(settings.gatewayPort, 8800); // nothing taken over
    }
}

// SSL is a check box whose state shows; a login with SSL against a plain
// gateway says so in a message box that shows its whole text.
TEST(LoginDialog, SslIsACheckBoxAndAMismatchIsToldWhole)
{
    FakeLogin login;
    login.result = GatewayLogin::kGatewayWithoutTls;
    GatewayClientSettings settings;
    settings.gatewaySsl = true;
    MessageBoxPrompter prompter;
    LoginDialog dialog(login, settings, prompter);
    dialog.show();
    auto *ssl = Child<QCheckBox>(&dialog, "Ssl");
    EXPECT_TRUE(ssl->isChecked());
    EXPECT_EQ(ssl->text(), "SSL（加密连接）");
    qel::desktop::test::SaveArtefact(dialog.grab().toImage(), "login-dialog.png");
    QString shown;
    qel::desktop::test::ModalScript box({[&](QWidget *modal) {
        auto *label = modal->findChild<QLabel *>("qt_msgbox_label");
        ASSERT_TRUE(label);
        shown = label->text();
        // The label must be at least as wide as the first clause, so the message is not squeezed
        // into a narrow box.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance("签验网关没有启用SSL（加密连接）："));
        qel::desktop::test::SaveArtefact(modal->grab().toImage(), "login-ssl-mismatch.png");
        // Clicking the box's button ends it, so accept() can return.
        modal->findChild<QPushButton *>()->click();
    }});
    Child<QLineEdit>(&dialog, "Password")->setText("pw");
    dialog.accept();
    EXPECT_EQ(shown, "签验网关没有启用SSL（加密连接）：请取消勾选“SSL”后重新登录。");
    EXPECT_TRUE(dialog.isVisible());
}

TEST(LoginDialog, SuccessTakesTheFieldsAndForgetsThePasswordField)
{
    FakeLogin login;
    GatewayClientSettings settings;
    settings.gatewayUser = "old";
    ScriptedPrompter prompter;
    LoginDialog dialog(login, settings, prompter);
    dialog.show();
    EXPECT_EQ(Child<QLineEdit>(&dialog, "Address")->text(), "127.0.0.1");
    EXPECT_EQ(Child<QSpinBox>(&dialog, "Port")->value(), 8800);
    EXPECT_EQ(Child<QLineEdit>(&dialog, "User")->text(), "old");
    Child<QLineEdit>(&dialog, "Address")->setText("10.0.0.5");
    Child<QSpinBox>(&dialog, "Port")->setValue(9000);
    Child<QLineEdit>(&dialog, "User")->setText("operator");
    Child<QLineEdit>(&dialog, "Password")->setText("s3cret");
    Child<QCheckBox>(&dialog, "RememberPassword")->setChecked(true);
    Child<QCheckBox>(&dialog, "Ssl")->setChecked(true);
    dialog.accept();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompter.asked.empty());
    // With the SSL box checked the connection is recorded as wss, followed by address, port, user
    // and password as typed.
    EXPECT_EQ(login.calls, std::vector<std::string>({"wss 10.0.0.5:9000 operator/s3cret"}));
    EXPECT_EQ(settings.gatewayAddr, "10.0.0.5");
    EXPECT_EQ(settings.gatewayPort, 9000);
    EXPECT_EQ(settings.gatewayUser, "operator");
    EXPECT_EQ(settings.gatewayPassword.text(), "s3cret");
    EXPECT_TRUE(settings.saveUserPassword);
    EXPECT_TRUE(settings.gatewaySsl);
    // After success the password lives only in the settings; the field itself is emptied.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "Password")->text(), "");
}

TEST(PinDialog, UnlockFillsTheSealOrKeepsAskingOnAWrongPin)
{
    FakeGateway gateway;
    gateway.replies.push_back(R"({"code":0,"errCode":167772196})"); // wrong PIN: no image
    gateway.replies.push_back(R"({"code":1,"image":"iVBORw==","sealName":"合同专用章","imageInfo":[1,2,3]})");
    GatewaySealKeys keys(gateway);
    ScriptedPrompter prompter;
    PinDialog dialog(keys, prompter, "SN0001", PinDialog::Mode::unlock, "发现签验网关电子印章...");
    dialog.show();
    // Unlock mode hides the new-PIN field.
    EXPECT_FALSE(Child<QLineEdit>(&dialog, "NewPin")->isVisible());
    EXPECT_EQ(Child<QLabel>(&dialog, "Serial")->text(), "SN0001");

    // An empty PIN is refused before the key is asked.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompter.LastText(), "请输入电子印章的密码！");
    EXPECT_EQ(prompter.asked.back().caption, "电子印章密码输入") << "asked for, not a failed check";
    // No request was sent for the empty PIN.
    EXPECT_TRUE(gateway.requests.empty());

    Child<QLineEdit>(&dialog, "Pin")->setText("000000");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompter.LastText(), "UKey密码未被接受！\r\n密码错误，请重新输入......");
    EXPECT_EQ(prompter.asked.back().caption, "电子印章密码输入");
    // After a wrong PIN the field is cleared for the next try.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "Pin")->text(), "");

    Child<QLineEdit>(&dialog, "Pin")->setText("123456");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.Unlocked());
    EXPECT_EQ(dialog.Unlocked()->sealName, "合同专用章");
    EXPECT_EQ(dialog.Unlocked()->info.pin.text(), "123456");
    EXPECT_EQ(dialog.Unlocked()->imageInfo, (std::array<int, 3>{1, 2, 3}));
    // Two requests, for the wrong PIN and the right one; the empty PIN sent none.
    EXPECT_EQ(gateway.requests.size(), 2u);
}

// Each cause of a failed unlock has its own message, a PIN refused headed as
// such; the dialog shows the tries the key has left, warns at the last one,
// and stays for another PIN unless the key is locked.
TEST(PinDialog, EachFailureSaysItsCause)
{
    const QString sealRefused = "电子印章验证不通过！\r\n";
    const QString locked = kPinRefused + "UKey已被锁定，不能再输入密码，请联系管理员解锁UKey......";
    // Wrong PIN with retries 0 is treated like the lock code itself: both give the locked text and
    // close the dialog. Only the unknown errCode is shown in hex, 3763339273 as 0xE0500009. A null
    // reply with connected false reports a broken connection; null with connected true reports no
    // answer.
    const struct {
        const char *what;
        const char *reply; // null: no reply
        bool connected;
        QString caption, text;
        bool stays;
        QString tries; // the tries shown after it; empty: none
    } cases[] = {
        {"wrong PIN", R"({"code":0,"errCode":167772196})", true, "电子印章密码输入",
         kPinRefused + "密码错误，请重新输入......", true, ""},
        {"wrong PIN, tries left", R"({"code":0,"sn":"SN0001","errCode":167772196,"retries":9})", true,
         "电子印章密码输入", kPinRefused + "密码错误，还可尝试9次，请重新输入......", true, "还可尝试9次"},
        {"wrong PIN, one try left", R"({"code":0,"sn":"SN0001","errCode":167772196,"retries":1})", true,
         "电子印章密码输入", kPinRefused + "密码错误，只剩最后1次尝试机会：" + kLastTry + "......", true,
         "仅剩最后1次尝试机会：" + kLastTry + "。"},
        {"the last try spent", R"({"code":0,"sn":"SN0001","errCode":167772196,"retries":0})", true, "电子印章密码输入",
         locked, false, ""},
        {"locked key", R"({"code":0,"sn":"SN0001","errCode":167772197,"retries":0})", true, "电子印章密码输入", locked,
         false, ""},
        {"paused PINs", R"({"code":0,"sn":"SN0001","pinWait":118})", true, "电子印章密码输入",
         kPinRefused + "密码错误次数过多，请等待118秒后重试，或拔出UKey并重新插入后立即重试......", true, ""},
        {"held key", R"({"code":0,"sn":"SN0001","pinHeld":1,"retries":3})", true, "电子印章密码输入",
         kPinRefused + "UKey仅剩3次尝试机会，为防止锁定，请拔出UKey并重新插入后再输入密码......", true, "还可尝试3次"},
        {"held key at its last try", R"({"code":0,"sn":"SN0001","pinHeld":1,"retries":1})", true, "电子印章密码输入",
         kPinRefused + "UKey仅剩1次尝试机会，为防止锁定，请拔出UKey并重新插入后再输入密码；" + kLastTry + "......",
         true, "仅剩最后1次尝试机会：" + kLastTry + "。"},
        {"held for the PIN dialog", R"({"code":0,"sn":"SN0001","pinHeld":1,"pinPromptOnly":1,"retries":3,"msg":"x"})",
         true, "电子印章密码输入", kPinRefused + kPromptOnly.arg(3) + "......", true, "还可尝试3次"},
        {"held for the PIN dialog at its last try",
         R"({"code":0,"sn":"SN0001","pinHeld":1,"pinPromptOnly":1,"retries":1,"msg":"x"})", true, "电子印章密码输入",
         kPinRefused + kPromptOnly.arg(1) + "；" + kLastTry + "......", true,
         "仅剩最后1次尝试机会：" + kLastTry + "。"},
        {"guard down", R"({"code":0,"sn":"SN0001","pinGuardDown":1,"msg":"x"})", true, "警告", kGuardDown, true, ""},
        {"no trust roots", R"({"code":0,"errCode":184549384})", true, "电子印章验证异常",
         sealRefused + "电子印章或其证书不受信任，请检查根证书的配置......", true, ""},
        {"service gone", nullptr, false, "警告", "与签验网关的连接已中断，请点击“我的”重新登录......", true, ""},
        {"no answer", nullptr, true, "警告", "签验网关无响应！", true, ""},
        {"another code", R"({"code":0,"errCode":3763339273})", true, "电子印章验证异常",
         sealRefused + "读取电子印章失败（错误码0xE0500009）......", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeGateway gateway;
        // The fake gateway reports this connection state to the dialog.
        gateway.connected = c.connected;
        if (c.reply)
            gateway.replies.push_back(c.reply);
        GatewaySealKeys keys(gateway);
        ScriptedPrompter prompter;
        PinDialog dialog(keys, prompter, "SN0001", PinDialog::Mode::unlock);
        dialog.show();
        // Before any reply the dialog knows no try count and keeps the label hidden.
        EXPECT_FALSE(Child<QLabel>(&dialog, "TriesLeft")->isVisible()) << "the service told no tries yet";
        Child<QLineEdit>(&dialog, "Pin")->setText("000000");
        dialog.accept();
        EXPECT_EQ(dialog.isVisible(), c.stays);
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].caption, c.caption);
        EXPECT_EQ(prompter.asked[0].text, c.text);
        EXPECT_EQ(prompter.asked[0].icon, Prompter::Icon::warning);
        const QLabel *tries = Child<QLabel>(&dialog, "TriesLeft");
        // isVisibleTo asks whether the label would show within the dialog, so the label's own
        // state is tested even where the dialog itself closed, as for a locked key.
        EXPECT_EQ(tries->isVisibleTo(&dialog) ? tries->text() : QString(), c.tries);
        if (QString(c.what) == "wrong PIN, one try left")
            qel::desktop::test::SaveArtefact(dialog.grab().toImage(), "pin-dialog-last-try.png");
    }
}

// The real message box of a paused key, of one held for the PIN dialog and
// of a guard that cannot count, over the PIN dialog: the whole message in
// its label, and a picture of each among the test artefacts.
TEST(PinDialog, ARefusalsMessageBoxShowsTheWholeText)
{
    const struct {
        const char *reply, *caption, *picture;
        QString text;
    } cases[] = {
        {R"({"code":0,"sn":"SN0001","pinWait":118})", "电子印章密码输入", "pin-paused-message.png",
         kPinRefused + "密码错误次数过多，请等待118秒后重试，或拔出UKey并重新插入后立即重试......"},
        {R"({"code":0,"sn":"SN0001","pinHeld":1,"pinPromptOnly":1,"retries":1,"msg":"x"})", "电子印章密码输入",
         "pin-prompt-only-message.png", kPinRefused + kPromptOnly.arg(1) + "；" + kLastTry + "......"},
        {R"({"code":0,"sn":"SN0001","pinGuardDown":1,"msg":"x"})", "警告", "pin-guard-down-message.png", kGuardDown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        FakeGateway gateway;
        gateway.replies.push_back(c.reply);
        GatewaySealKeys keys(gateway);
        MessageBoxPrompter prompter;
        PinDialog dialog(keys, prompter, "SN0001", PinDialog::Mode::unlock, "发现签验网关电子印章...");
        dialog.show();
        QString shown;
        // The callback runs when the real box appears over the PIN dialog; it checks the caption,
        // keeps the label text, saves a picture and clicks the button so accept() returns.
        qel::desktop::test::ModalScript box({[&](QWidget *modal) {
            auto *label = modal->findChild<QLabel *>("qt_msgbox_label");
            ASSERT_TRUE(label);
            shown = label->text();
            EXPECT_EQ(modal->windowTitle(), c.caption);
            // The width check ensures even the paused message is not squeezed narrower than one of
            // its lines.
            EXPECT_GE(label->width(),
                      label->fontMetrics().horizontalAdvance("密码错误次数过多，请等待118秒后重试......"));
            qel::desktop::test::SaveArtefact(modal->grab().toImage(), c.picture);
            modal->findChild<QPushButton *>()->click();
        }});
        Child<QLineEdit>(&dialog, "Pin")->setText("123456");
        dialog.accept();
        EXPECT_EQ(shown, c.text);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays for a PIN later";
    }
}

TEST(PinDialog, ChangeWithDifferentRepetitionsSendsNothing)
{
    FakeGateway gateway;
    GatewaySealKeys keys(gateway);
    ScriptedPrompter prompter;
    // Change mode shows the new-PIN fields and sets its own title.
    PinDialog dialog(keys, prompter, "SN0001", PinDialog::Mode::change);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "UKey电子印章密码修改...");
    EXPECT_TRUE(Child<QLineEdit>(&dialog, "NewPin")->isVisible());

    Child<QLineEdit>(&dialog, "Pin")->setText("111111");
    Child<QLineEdit>(&dialog, "NewPin")->setText("222222");
    Child<QLineEdit>(&dialog, "NewPinAgain")->setText("222223");
    dialog.accept();
    // Differing repetitions are caught before any request, and all three fields are cleared.
    EXPECT_TRUE(gateway.requests.empty());
    EXPECT_EQ(prompter.LastText(), "两次输入的新密码不一致！请修改后重试......");
    EXPECT_TRUE(dialog.isVisible());
    for (const char *field : {"Pin", "NewPin", "NewPinAgain"})
        EXPECT_EQ(Child<QLineEdit>(&dialog, field)->text(), "") << field;

    // Neither the old nor the new PIN may be empty.
    Child<QLineEdit>(&dialog, "NewPin")->setText("222222");
    Child<QLineEdit>(&dialog, "NewPinAgain")->setText("222222");
    dialog.accept();
    EXPECT_EQ(prompter.LastText(), "请输入电子印章的密码！");
    Child<QLineEdit>(&dialog, "Pin")->setText("111111");
    dialog.accept();
    // The old PIN is checked before the new one: an empty old PIN gives the general PIN message,
    // and only then does an empty new PIN get its own.
    EXPECT_EQ(prompter.LastText(), "新的密码不能为空！请修改后重试......");
    EXPECT_TRUE(gateway.requests.empty());

    struct Case {
        const char *reply;
        const char *message;
        // code 0 is a wrong old PIN and keeps the dialog open; code 1 is success and closes it.
        bool closes;
    } cases[] = {{R"({"code":0})", "原密码不正确！请重新输入......", false}, {R"({"code":1})", "密码修改成功！", true}};
    for (const Case &c : cases) {
        gateway.replies.push_back(c.reply);
        Child<QLineEdit>(&dialog, "Pin")->setText("111111");
        Child<QLineEdit>(&dialog, "NewPin")->setText("222222");
        Child<QLineEdit>(&dialog, "NewPinAgain")->setText("222222");
        dialog.accept();
        EXPECT_EQ(prompter.LastText(), c.message);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
    }
    // Only the two scripted cases reached the gateway; the refused inputs sent nothing.
    EXPECT_EQ(gateway.requests.size(), 2u);
}

TEST(CrossPageDialog, PageCountIsTheNumberAtTheStartOfTheField)
{
    struct Case {
        const char *typed;
        int pages;
    } cases[] = {{"7", 7}, {"3页", 3}, {"  4", 4}, {"页", 0}, {"", 0}};
    for (const Case &c : cases) {
        // The page count given to the constructor shows as "2" in the combo box.
        CrossPageDialog dialog(CrossPageDialog::fromCurrentPage, 2);
        EXPECT_EQ(Child<QComboBox>(&dialog, "Pages")->currentText(), "2");
        Child<QComboBox>(&dialog, "Pages")->setEditText(QString::fromUtf8(c.typed));
        // Index 1 of the Mode box is wholeDocument.
        Child<QComboBox>(&dialog, "Mode")->setCurrentIndex(1);
        dialog.accept();
        EXPECT_EQ(dialog.Pages(), c.pages) << c.typed;
        EXPECT_EQ(dialog.Mode(), CrossPageDialog::wholeDocument);
    }
}

TEST(TextAnnotDialog, TypedAndPastedAsciiBecomesFullWidth)
{
    ScriptedPrompter prompter;
    TextAnnotDialog dialog(prompter, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.Edit(), "ab");
    // ASCII typed into the edit arrives as full-width characters.
    EXPECT_EQ(dialog.Edit()->toPlainText(), "ａｂ");

    dialog.Edit()->clear();
    QApplication::clipboard()->setText("a b");
    QTest::keyClick(dialog.Edit(), Qt::Key_V, Qt::ControlModifier);
    // Pasted text is converted as well, a space becoming the full-width space.
    EXPECT_EQ(dialog.Edit()->toPlainText(), "ａ　ｂ");

    dialog.Edit()->clear();
    // A raw key event carrying a CJK character is inserted unchanged; the "1" typed after it still
    // becomes full-width.
    QKeyEvent cjk(QEvent::KeyPress, 0, Qt::NoModifier, QString("签"));
    QApplication::sendEvent(dialog.Edit(), &cjk);
    QTest::keyClicks(dialog.Edit(), "1");
    EXPECT_EQ(dialog.Edit()->toPlainText(), "签１");
    // Built with true, the dialog starts at size 24 with certificate signing checked.
    EXPECT_EQ(dialog.SizeBox()->currentText(), "24");
    EXPECT_TRUE(dialog.SignWithCertificate()->isChecked());
}

TEST(TextAnnotDialog, OkAsksAboutHalfWidthLettersAndHandsOverTheText)
{
    ScriptedPrompter prompter;
    TextAnnotDialog dialog(prompter, false);
    dialog.show();
    dialog.Edit()->setPlainText("Ab章"); // set directly, as no typing would leave it
    // Index 10 of the size box gives fontHeight 28 and lineValue 32 in the result below.
    dialog.SizeBox()->setCurrentIndex(10);
    dialog.Colour()->SetColor(Qt::blue);

    // Answering no to the half-width question keeps the dialog open for editing.
    prompter.answers = {Prompter::Answer::no};
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].buttons, Prompter::Buttons::yesNo);

    prompter.answers = {Prompter::Answer::yes};
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TextAnnotDialog::Result &out = dialog.Output();
    // Answering yes converts the half-width letters: "Ab章" becomes "Ａｂ章".
    EXPECT_EQ(out.text, "Ａｂ章");
    EXPECT_EQ(out.fontHeight, 28);
    EXPECT_EQ(out.lineValue, 32);
    EXPECT_EQ(out.color, QColor(Qt::blue));
    EXPECT_FALSE(out.signWithCertificate);
    // editSize is the size of the edit's viewport, not of the whole widget.
    EXPECT_EQ(out.editSize, dialog.Edit()->viewport()->size());

    TextAnnotDialog plain(prompter, true);
    plain.Edit()->setPlainText("签章");
    // Text with no half-width letters is accepted without a question.
    const size_t before = prompter.asked.size();
    plain.accept();
    EXPECT_EQ(prompter.asked.size(), before);
    EXPECT_EQ(plain.result(), QDialog::Accepted);
}

TEST(PreviewDialog, PagesZoomAndTheTwoWaysOut)
{
    // Draws three pages, starting a new page before pages 2 and 3, so the preview counts 3.
    auto paint = [](QPrinter *printer) {
        QPainter painter(printer);
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                printer->newPage();
            painter.drawText(100, 100, QString("第%1页").arg(page));
        }
    };
    for (bool jump : {true, false}) {
        // A QPointer is used because the dialog deletes itself after finishing, and the pointer
        // turns null then.
        QPointer<PreviewDialog> dialog = new PreviewDialog(paint, 2);
        dialog->show();
        EXPECT_EQ(dialog->Preview()->pageCount(), 3);
        // Built with page 2; the zoom starts at 50 %.
        EXPECT_EQ(Child<QLabel>(dialog, "PageLabel")->text(), "2");
        EXPECT_EQ(Child<QLabel>(dialog, "ZoomLabel")->text(), "50 %");
        QToolButton *previous = Child<QToolButton>(dialog, "PreviousPage");
        QToolButton *next = Child<QToolButton>(dialog, "NextPage");
        EXPECT_TRUE(previous->isEnabled() && next->isEnabled());
        // Going from page 2 to the last page, 3, disables the next button.
        next->click();
        EXPECT_EQ(dialog->CurrentPage(), 3);
        EXPECT_FALSE(next->isEnabled());
        // A slider value of 80 gives a zoom factor of 0.8.
        Child<QSlider>(dialog, "Zoom")->setValue(80);
        EXPECT_EQ(Child<QLabel>(dialog, "ZoomLabel")->text(), "80 %");
        EXPECT_DOUBLE_EQ(dialog->Preview()->zoomFactor(), 0.8);

        QSignalSpy finished(dialog.data(), &PreviewDialog::Finished);
        Child<QPushButton>(dialog, jump ? "Jump" : "Back")->click();
        ASSERT_EQ(finished.size(), 1);
        // Jump reports the page now shown, 3; Back reports the page the dialog opened at, 2.
        EXPECT_EQ(finished[0][0].toInt(), jump ? 3 : 2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << "the dialog deletes itself";
    }
}

TEST(ProgressStrip, ShowsItsPositionAndHidesCancel)
{
    QPointer<ProgressStrip> strip = new ProgressStrip;
    strip->SetRange(0, 1024);
    // Two steps of 512 fill the range of 1024.
    strip->Advance(512);
    strip->Advance(512);
    EXPECT_EQ(strip->Bar()->value(), 1024);
    strip->ShowOver(nullptr);
    // ShowOver shows the strip with its cancel button hidden.
    EXPECT_FALSE(strip->findChild<QPushButton *>()->isVisible());
    strip->reject();
    // After reject the strip is deleted through a deferred delete; flushing those events makes the
    // QPointer null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(strip.isNull());
}
